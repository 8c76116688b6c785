#pragma once

// Where the self-update stands, as the update page and the navigation badge show it.
enum class UpdateStatus
{
    idle,
    checking,
    available,
    downloading,
    applying,
    restarting,
    error
};
