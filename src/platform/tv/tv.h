// The text UI framework: everything in one include.
#pragma once

#include "platform/tv/ttypes.h"
#include "platform/tv/views.h"
#include "platform/tv/dialogs.h"
#include "platform/tv/menus.h"
#include "platform/tv/app.h"
#include "platform/tv/gadgets.h"
#include "platform/tv/help.h"
