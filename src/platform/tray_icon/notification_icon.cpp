/*
 * Wraps raw RGBA bytes as an icon image, refusing a zero side or a byte count other than width x
 * height x 4.
 */
#include "platform/tray_icon/notification_icon.hpp"

Result<TrayIconImage> make_icon_image(std::vector<uint8_t> rgba, uint32_t width, uint32_t height) {
    // Widened before multiplying, so the product does not wrap at 32 bits.
    const uint64_t needed = uint64_t{width} * height * 4;
    if (width == 0 || height == 0 || rgba.size() != needed)
        return fail(std::to_string(width) + " \u00d7 " + std::to_string(height) + " pixels need " +
                    std::to_string(needed) + " bytes of RGBA, got " + std::to_string(rgba.size()));
    return TrayIconImage{width, height, std::move(rgba)};
}
