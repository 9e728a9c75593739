#pragma once
// The user's defaults and their TOML file.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "result.hpp"

// Width or size per drawing tool, in tool order.
struct Widths {
    float pen = 3;
    float line = 3;
    float arrow = 4;
    float rect = 3;
    float ellipse = 3;
    float marker = 18;
    float text = 28;
    float emoji = 56;
};

struct Config {
    uint32_t delay = 0;
    std::array<uint8_t, 3> color{230, 50, 50};
    Widths widths;
    std::string save_dir;
};

// The widths indexed by tool number 0 to 7.
std::array<float, 8> widths_array(const Widths& widths);
Widths widths_from_array(const std::array<float, 8>& values);

// The user's configuration folder, home of config.toml's folder and of the
// login entry: $XDG_CONFIG_HOME when absolute, else $HOME/.config, else the
// password database's home/.config; empty when there is none of these.
std::string config_home();

// CONFIG_HOME/lumenkite/config.toml, else ./lumenkite/config.toml.
std::string config_path();

// Never fails: any problem with the file gives the defaults for the whole record.
Config load_config();

Result<Config> parse_config(std::string_view text);

// A width as the file writes it: shortest round-trip digits, never an exponent.
std::string format_width(float value);

// The exact text that save_config writes.
std::string format_config(const Config& config);

Result<void> save_config(const Config& config);
