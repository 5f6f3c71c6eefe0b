#pragma once
// Binds every exported method of App by its name.

#include "app/app.h"
#include "app/bound_table.h"

namespace quorlin {

BoundTable bindApp(App& app);

}  // namespace quorlin
