#pragma once
// Where a message is shown, so that what it asks the user to do names what is there: the
// dialog's controls and the login prompt in the designer, the options and request keys of
// kovrel-updatesql on the command line. One source of findings and failures, two wordings.

enum class TWording { Designer, CommandLine };
