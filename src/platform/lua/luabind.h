// The Lua binding layer: a Lua 5.4 VM with declarative class bindings,
// handles for engine objects and typed references on Lua functions.
#pragma once

#include "platform/lua/callable.h"
#include "platform/lua/class.h"
#include "platform/lua/core.h"
#include "platform/lua/function.h"
#include "platform/lua/list.h"
#include "platform/lua/stack.h"
#include "platform/lua/state.h"
