# sources of the registry group
