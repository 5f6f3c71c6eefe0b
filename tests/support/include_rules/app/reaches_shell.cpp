#include "platform/http.h"
#include "shell/bridge_messages.h"
#include "tunnel/engine.h"
