// The stb implementations the desktop takes from Debian's libstb; the page has no such library,
// so the web build compiles them once here from the same Debian headers. Nothing else here.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <stb/stb_truetype.h>
