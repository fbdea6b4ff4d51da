#pragma once
// The shell's own page operations ("plugin:<component>|<operation>") that the
// pages use: window, event, shell (links), notification, process and log.
#include "desktop/app.hpp"

#include <nlohmann/json.hpp>

namespace brask::desktop {

// Carries out a permitted operation for the page of `caller`, whose document is
// named `page`.
void call_shell_operation(WindowEntry& caller, std::string_view page, const std::string& name,
                          const nlohmann::json& args, Responder respond);

// Replaces the running program with a fresh start of itself.
Status restart_program(App& app);

}  // namespace brask::desktop
