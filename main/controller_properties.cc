#include "main/controller_properties.h"

// Publishing needs the property tables; until they are in place the controller's
// three properties are not registered.
void RegisterControllerProperties() {}
