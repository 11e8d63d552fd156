// Start-up and command-line front end: settings, unit list, options, unattended run.
#pragma once

#include "app/cli.h"
#include "app/options.h"
#include "app/saved_submissions.h"
#include "app/settings.h"
#include "app/units.h"
#include "common/version.h"
#include "platform/resources.h"
