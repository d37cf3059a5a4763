// Placeholder; replaced by the module frame.
