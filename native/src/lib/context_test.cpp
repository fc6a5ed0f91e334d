/*
 * Checks the built-in configuration, the default icon, the embedded page table and the order in
 * which services are registered. The tests use the program's real build-time values and not
 * made-up ones, so changing such a value means changing it here too.
 */
#include <gtest/gtest.h>

#include "lib/context.hpp"

TEST(AppContext, BuiltInConfiguration) {
  auto ctx = orva::build_app_context(orva::embedded_assets());
  // Stops the test on failure, because the lines below look inside the context.
  ASSERT_TRUE(ctx) << ctx.error();
  const auto& c = ctx->config;
  EXPECT_EQ(c.product_name, "Orva");
  EXPECT_EQ(c.version, "1.2.3");
  EXPECT_EQ(ctx->package.name, "Orva");
  EXPECT_EQ(ctx->package.version.to_string(), "1.2.3");
  // The count is asserted before the first window is read, as an empty list has no element 0.
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Orva");
  EXPECT_TRUE(w.create && w.center && w.maximized && w.visible && w.resizable && w.decorations);
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.min_width, 480);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.incognito);
  EXPECT_FALSE(w.zoom_hotkeys_enabled);
  ASSERT_TRUE(w.background_color);
  // Colour channels are not negative, so a sum of 0 means that all three are 0.
  EXPECT_EQ(w.background_color->r + w.background_color->g + w.background_color->b, 0);
  EXPECT_EQ(w.background_color->a, 255);
  ASSERT_TRUE(c.dev_url);
  EXPECT_EQ(c.dev_url->port, 1420);
  EXPECT_EQ(c.frontend_dist, "../dist");
  EXPECT_FALSE(c.csp);

  EXPECT_EQ(c.plugins.at("deep-link")["desktop"]["schemes"], shell::json::array({"orva"}));
  const auto& up = c.plugins.at("updater");
  auto endpoint = up["endpoints"][0].get<std::string>();
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/latest.json"));
  // The key is written as two adjacent literals; the total length shows whether a piece was lost.
  EXPECT_EQ(up["pubkey"].get<std::string>().size(), 152u);

  // Identifier: lower case, dot-separated.
  EXPECT_EQ(c.identifier.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789."), std::string::npos);
}

TEST(AppContext, WindowIconIsOpaqueGrey) {
  auto icon = orva::default_window_icon();
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  // 32 x 32 pixels x 4 bytes = 4096, so the steps of four below end exactly at the last pixel.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  int white = 0;
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    EXPECT_EQ(icon.rgba[i + 3], 255);
    // Equal red, green and blue make a grey.
    EXPECT_TRUE(icon.rgba[i] == icon.rgba[i + 1] && icon.rgba[i + 1] == icon.rgba[i + 2]);
    // The comparison adds 0 or 1. Looking at red alone is enough, since the three channels were
    // just compared.
    white += icon.rgba[i] == 255;
  }
  EXPECT_GT(white, 20);  // the word is there
}

TEST(AppContext, EmbeddedTableServesTheEntryPage) {
  auto assets = orva::embedded_assets();
  // The page is reached in two ways: find by its own path, and get through "/", which has to lead
  // to the entry page.
  ASSERT_TRUE(assets.find("/index.html"));
  auto page = assets.get("/");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("<html"), std::string::npos);
}

#include "lib/run.hpp"
#include "shell/app.hpp"

TEST(StartUp, ServicesInTheirFixedOrderWithOneUpdaterLast) {
  shell::Builder builder;
  // Comparing the whole list fixes order and number at once: a second updater, or a service
  // registered after it, fails the test.
  orva::register_services(builder);
  EXPECT_EQ(builder.plugins().names(),
            (std::vector<std::string>{"single-instance", "log", "notification", "fs", "dialog", "sql", "healthkit",
                                      "contacts", "messages", "audio-capture", "passkeys", "deep-link", "opener",
                                      "global-shortcut", "updater"}));
}
