// The controller's own properties: free drive space, thumb drive status and the
// controller status, registered in the property tables at every start.
#pragma once

void RegisterControllerProperties();
