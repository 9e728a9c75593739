#include "config.hpp"

Config load_config() { return Config{}; }
