// A WMS header that reaches up into the server: the layer check must refuse it.
#pragma once

#include "server/wms_api.h"
