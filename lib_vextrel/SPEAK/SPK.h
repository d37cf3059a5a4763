// Speech output requests of the terminal library.
#pragma once
