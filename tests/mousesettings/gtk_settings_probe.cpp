// Prints the integer GTK settings named on the command line as GTK 3 itself sees them, one
// "name=value" line each: what a GTK program on this display and configuration would use.
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "gtk_settings_probe: no display\n");
        return 2;
    }
    GtkSettings *settings = gtk_settings_get_default();
    for (int i = 1; i < argc; ++i) {
        const GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(settings), argv[i]);
        if (!spec || G_PARAM_SPEC_VALUE_TYPE(spec) != G_TYPE_INT) {
            std::fprintf(stderr, "gtk_settings_probe: no integer setting %s\n", argv[i]);
            return 3;
        }
        gint value = 0;
        g_object_get(settings, argv[i], &value, nullptr);
        std::printf("%s=%d\n", argv[i], value);
    }
    return 0;
}
