// How many descriptors this process may hold open: a service holding many
// connections raises its own limit as far as the system lets it.
#pragma once

// Raises the soft limit on open descriptors to the hard limit; gives the
// limit now in force.
long RaiseOpenFileLimit();
