#include "LoadableModules/TaskRunner/Tonewright/DeviceMessageDialog.h"
