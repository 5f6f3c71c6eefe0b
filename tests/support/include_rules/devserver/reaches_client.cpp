#include "devserver/router.h"
#include "platform/log.h"
#include "tunnel/data_channel.h"
