/* The one object file of a module that holds nothing but resources. */
int tpn_resource_only_module;
