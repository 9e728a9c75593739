#pragma once
// Descriptors 0, 1 and 2 that a parent left closed are opened on /dev/null,
// so that the next file or socket the process opens cannot take their place
// (the X connection on descriptor 1 would receive what is meant for
// standard output). Call first, before anything opens a file.
void open_closed_standard_descriptors();
