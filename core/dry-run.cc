#include "zarn-backend.h"
