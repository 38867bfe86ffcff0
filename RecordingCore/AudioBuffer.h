#pragma once
// Audio buffers are a platform media type; the protocol code and the helper
// keep including them from here.

#include "platform/media/MediaTypes.h"
