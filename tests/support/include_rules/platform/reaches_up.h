// clang-format off
#pragma once

#include "platform/result.h"
#include "app/json.h"
#include <string>
  #  include <tunnel/engine.h>
