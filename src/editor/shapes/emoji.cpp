/*
 * Holds the built-in emoji table and turns its embedded PNG data into pictures that are looked up
 * by emoji string. The first use of EMOJI_IMAGES, usually through find_emoji_image, decodes the
 * whole table into one map; later uses only read it. The map's keys are views of the table's
 * strings, which live as long as the process.
 */
#include "editor/shapes/emoji.hpp"

#include "lk_assets.hpp"
#include "platform/image_codec.hpp"

// Pastes the code into the names of an asset and its size: PNG(1f600) becomes a span over
// lk_asset_emoji_1f600 of lk_asset_emoji_1f600_size bytes.
#define PNG(code) std::span<const uint8_t>(lk_asset_emoji_##code, lk_asset_emoji_##code##_size)

// constinit demands initialisation at compile time, so other static initialisers can read the
// table in any order. Keep the 80 in step with the rows: too many fail to compile, but too few
// would leave empty records at the end.
constinit const std::array<EmojiRecord, 80> EMOJI_TABLE = {{
    {"\U0001F600", PNG(1f600)},
    {"\U0001F603", PNG(1f603)},
    {"\U0001F604", PNG(1f604)},
    {"\U0001F601", PNG(1f601)},
    {"\U0001F606", PNG(1f606)},
    {"\U0001F605", PNG(1f605)},
    {"\U0001F602", PNG(1f602)},
    {"\U0001F923", PNG(1f923)},
    {"\U0001F60A", PNG(1f60a)},
    {"\U0001F607", PNG(1f607)},
    {"\U0001F642", PNG(1f642)},
    {"\U0001F609", PNG(1f609)},
    {"\U0001F60D", PNG(1f60d)},
    {"\U0001F970", PNG(1f970)},
    {"\U0001F618", PNG(1f618)},
    {"\U0001F60B", PNG(1f60b)},
    {"\U0001F60E", PNG(1f60e)},
    {"\U0001F913", PNG(1f913)},
    {"\U0001F914", PNG(1f914)},
    {"\U0001F610", PNG(1f610)},
    {"\U0001F611", PNG(1f611)},
    {"\U0001F644", PNG(1f644)},
    {"\U0001F634", PNG(1f634)},
    {"\U0001F62C", PNG(1f62c)},
    {"\U0001F622", PNG(1f622)},
    {"\U0001F62D", PNG(1f62d)},
    {"\U0001F621", PNG(1f621)},
    {"\U0001F631", PNG(1f631)},
    {"\U0001F633", PNG(1f633)},
    {"\U0001F973", PNG(1f973)},
    {"\U0001F92F", PNG(1f92f)},
    {"\U0001F97A", PNG(1f97a)},
    {"\U0001F44D", PNG(1f44d)},
    {"\U0001F44E", PNG(1f44e)},
    {"\U0001F44C", PNG(1f44c)},
    {"\U0001F44F", PNG(1f44f)},
    {"\U0001F64F", PNG(1f64f)},
    {"\U0001F4AA", PNG(1f4aa)},
    {"\U0001F440", PNG(1f440)},
    {"\U0001F446", PNG(1f446)},
    {"\U0001F447", PNG(1f447)},
    {"\U0001F448", PNG(1f448)},
    {"\U0001F449", PNG(1f449)},
    {"\U0001F91D", PNG(1f91d)},
    {"\U0001F64C", PNG(1f64c)},
    {"\U0001F44B", PNG(1f44b)},
    {"\U0000270B", PNG(270b)},
    {"\U0001F91E", PNG(1f91e)},
    {"\U0001F496", PNG(1f496)},
    {"\U0001F494", PNG(1f494)},
    {"\U0001F4AF", PNG(1f4af)},
    {"\U0001F525", PNG(1f525)},
    {"\U00002B50", PNG(2b50)},
    {"\U00002728", PNG(2728)},
    {"\U0001F389", PNG(1f389)},
    {"\U0001F3C6", PNG(1f3c6)},
    {"\U0001F451", PNG(1f451)},
    {"\U0001F4A1", PNG(1f4a1)},
    {"\U0001F680", PNG(1f680)},
    {"\U0001F41B", PNG(1f41b)},
    {"\U0001F4CC", PNG(1f4cc)},
    {"\U0001F50D", PNG(1f50d)},
    {"\U0001F512", PNG(1f512)},
    {"\U0001F4AC", PNG(1f4ac)},
    {"\U00002705", PNG(2705)},
    {"\U0000274C", PNG(274c)},
    {"\U00002753", PNG(2753)},
    {"\U00002757", PNG(2757)},
    {"\U0001F6AB", PNG(1f6ab)},
    {"\U000026D4", PNG(26d4)},
    {"\U0001F534", PNG(1f534)},
    {"\U0001F7E2", PNG(1f7e2)},
    {"\U0001F7E1", PNG(1f7e1)},
    {"\U0001F535", PNG(1f535)},
    {"\U0001F7E0", PNG(1f7e0)},
    {"\U0001F7E3", PNG(1f7e3)},
    {"\U00002B1B", PNG(2b1b)},
    {"\U00002B1C", PNG(2b1c)},
    {"\U0001F3AF", PNG(1f3af)},
    {"\U0001F355", PNG(1f355)},
}};

#undef PNG

// Entries already in `images` stay unless a record has the same emoji, in which case the later
// picture wins. The keys do not own their text, so the records' strings must outlive the map.
void decode_emoji_table(EmojiImageMap& images, std::span<const EmojiRecord> records) {
    for (const EmojiRecord& record : records) {
        // A picture that does not decode is left out: that emoji has no image.
        Result<RgbaImage> image = decode_image(record.png);
        if (!image) continue;
        images.insert_or_assign(record.emoji, std::move(image).value());
    }
}

EmojiImageMap init_emoji_images() {
    EmojiImageMap images;
    decode_emoji_table(images, EMOJI_TABLE);
    return images;
}

const EmojiImageMap& EmojiImages::operator*() const {
    // A function-local static is the one-time guard: other threads wait for the decoding.
    static const EmojiImageMap images = init_emoji_images();
    return images;
}

// The match is on the exact UTF-8 bytes, so an emoji followed by a variation selector is not found
// under its bare form. The pointer stays good because the map is not changed after it is built.
// The first call bears the cost of decoding the table.
const RgbaImage* find_emoji_image(std::string_view emoji) {
    const EmojiImageMap& images = *EMOJI_IMAGES;
    if (images.empty()) return nullptr;
    auto it = images.find(emoji);
    return it == images.end() ? nullptr : &it->second;
}
