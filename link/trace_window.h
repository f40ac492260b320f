// The trace window of a channel. The classes are part of the public header (their copy-assignment
// operators are exports); this header is what the link includes to create, write and destroy them.
#pragma once
#include "link/brevon.h"
