#include "service/framing.h"
#include "tunnel/config.h"
#include "app/messages.h"
#include "app/tunnel_wording.h"
