#pragma once
// The designer's login prompt for database connections whose password the driver doesn't find.

// Installs the prompt for every connection; the password it asks for lives in memory only.
void InstallLoginPrompt();
