# The module library NUVOM_TaskRunner.so: the exports over the runner's parts. expat's UTF-16 build
# is linked in statically; its symbols stay out of the module's dynamic symbol table.
brontheim_add_module(NUVOM_TaskRunner Service/ModuleExports.cpp)
target_link_libraries(NUVOM_TaskRunner PRIVATE taskrunner_core)
target_link_options(NUVOM_TaskRunner PRIVATE "LINKER:--exclude-libs,libexpatw.a")
