#include "platform/log.h"
#include "tunnel/engine.h"
