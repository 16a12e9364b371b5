// The window tests' fake network is the shared one; this path is kept for the tests that still
// include it by its old name.
#pragma once

#include "tests/support/fake_network.h"
