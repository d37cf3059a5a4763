# sources of the process group
