#include "platform/image_codec.hpp"

Result<void> save_image(const std::string&, const RgbaImage&) { return fail("image saving is not built yet"); }
