#pragma once

namespace quillory {

// The state of one of the program's permissions, as the settings pages show it.
enum class PermissionStatus {
    Authorized,
    Denied,
    NotDetermined,
    Restricted,
};

} // namespace quillory
