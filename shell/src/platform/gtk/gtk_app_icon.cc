/*
 * Decodes the embedded PNG icons once and keeps them for the life of AppIcons, as GTK's default
 * window icons and for lookup by size. An image that cannot be decoded is left out.
 */
#include "assets/app_icon.h"
#include "platform/gtk/gtk_shell.h"

namespace zorv::shell_platform::gtk {

namespace {

GdkPixbuf* DecodePng(const assets::IconPng& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  bool written = gdk_pixbuf_loader_write(loader, png.data, png.size, nullptr);
  // Closing is needed after a failed write as well.
  if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
    // The loader owns the pixbuf, so a reference is taken before the loader is released; the
    // AppIcons destructor drops it.
    pixbuf = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

AppIcons::AppIcons() {
  for (const assets::IconPng& png : assets::AppIconPngs()) {
    if (GdkPixbuf* pixbuf = DecodePng(png)) pixbufs_.push_back(pixbuf);
  }
}

AppIcons::~AppIcons() {
  for (GdkPixbuf* pixbuf : pixbufs_) g_object_unref(pixbuf);
}

void AppIcons::SetAsDefault() const {
  GList* list = nullptr;
  for (GdkPixbuf* pixbuf : pixbufs_) list = g_list_append(list, pixbuf);
  // GTK keeps its own references.
  gtk_window_set_default_icon_list(list);
  g_list_free(list);
}

GdkPixbuf* AppIcons::OfSize(int size) const {
  for (GdkPixbuf* pixbuf : pixbufs_) {
    // Only the width is compared. The caller gets a borrowed pointer, valid while this object
    // lives.
    if (gdk_pixbuf_get_width(pixbuf) == size) return pixbuf;
  }
  return nullptr;
}

}  // namespace zorv::shell_platform::gtk
