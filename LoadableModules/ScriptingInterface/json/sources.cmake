# The scripting JSON values and the request and response of the registry.
