#pragma once

#include "internal/interfaces/app.h"

namespace router {

// Registers the public pages "/", "/tag/:tag" and "/article/:article" (GET
// and HEAD) and, when both admin credentials are set, the admin area under
// "/admin".
void ApplyRoutes(const interfaces::IApp& app);

}  // namespace router
