#pragma once
// Which shell operations ("plugin:<component>|<operation>") the pages may call.
// Built once at start-up and read-only afterwards, so any thread may consult it.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace brask::desktop {

// Every grant of the program admits only pages served from its own page set.
enum class GrantOrigin { Local };

struct PermissionGrant {
    GrantOrigin origin = GrantOrigin::Local;
    std::vector<std::string> windows;  // window labels
};

struct PermissionTable {
    std::map<std::string, std::vector<PermissionGrant>, std::less<>> allowed;
    std::map<std::string, std::vector<PermissionGrant>, std::less<>> denied;
};

// The program's grants: the shell operations the two windows' pages may call.
PermissionTable page_permissions();

// True when no grant of `denied` matches and one of `allowed` admits the
// operation for the calling window's label and origin.
bool is_allowed(const PermissionTable& table, std::string_view operation,
                std::string_view window_label, bool local_origin);

// "Command <operation> not allowed by ACL"
std::string refusal_text(std::string_view operation);

}  // namespace brask::desktop
