#pragma once
// The review window's text lines live with the review kit in app/controls, where the trim editor
// uses them too.
#include "app/controls/ReviewLabel.h"
