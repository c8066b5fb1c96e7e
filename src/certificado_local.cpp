#include "certificado_local.h"
