#pragma once
// The admin interface for tests and demos (the router lets only loopback tools reach it):
//   GET  /admin/devices               devices that signed in, with address and block state
//   POST /admin/block                 {"device_uuid"|"vip"|"mac": "..."}  block a device
//   POST /admin/unblock               same body                            lift the block
//   POST /admin/heartbeats/stop       leave heartbeats unanswered
//   POST /admin/heartbeats/resume     answer heartbeats again
//   GET  /admin/heartbeats            heartbeats received, oldest first
//   GET  /admin/flows                 flow reports received, with "denied"
//   GET  /admin/disconnects           disconnect notices received
//   GET  /admin/channels              tunnel addresses with an open data channel
//   POST /admin/channels/drop         {"mode": "close"|"reset"}  end every data channel
//   POST /admin/channels/refuse       answer new data-channel upgrades 503
//   POST /admin/channels/accept       accept them again
// Answers are {code, message, data} like the client API.

#include "devserver/beast.h"
#include "devserver/query.h"
#include "devserver/router.h"

namespace quorlin::devserver {

HttpResponse handleAdmin(ServerContext& ctx, const HttpRequest& request, const Target& target);

}  // namespace quorlin::devserver
