// Shared data modules.
