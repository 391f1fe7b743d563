// The engine's own contract: the trivial template for texts without
// actions, merging of variable maps, the run-time variables, no parse cache,
// no state carried between executions, and templates outliving the engine
// handle that made them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/env.h"
#include "run_template.h"

namespace zorv::tmpl {
namespace {

Value Returning(Value value) {
  return Value(Function([value](std::span<const Value> args) -> base::Result<Value> {
    if (!args.empty()) return base::Error("no arguments expected");
    return value;
  }));
}

TEST(TemplateEngineTest, NoopTemplateReturnsItsTextAndIgnoresItsArguments) {
  auto noop = NewNoopTemplate("plain {* not a comment *} <text>");
  auto out = noop->Execute({{"x", Value(1.0)}}, Value("context"));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out, "plain {* not a comment *} <text>");
}

// Only a text without actions may be used without executing it: a parsed
// template is executed anew, even one whose every action gives the same
// text, and above all one that calls a random or clock function.
TEST(TemplateEngineTest, OnlyATextWithoutActionsIsConstant) {
  auto noop = NewNoopTemplate("same {{ every }} time");
  ASSERT_NE(noop->ConstantText(), nullptr);
  EXPECT_EQ(*noop->ConstantText(), "same {{ every }} time");

  auto engine = NewTemplateEngine(platform::Env::Default());
  for (const char* text : {"{{ rand_uuid_v4() }}", "{{ time_now_timestamp_nano() }}", "{{ \"fixed\" }}", "plain"}) {
    auto parsed = engine->Parse("t", text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ((*parsed)->ConstantText(), nullptr) << text;
  }
  auto random = engine->Parse("t", "{{ rand_uuid_v4() }}");
  EXPECT_NE(*(*random)->Execute({}), *(*random)->Execute({}));
}

TEST(TemplateEngineTest, MergeVarMapsLaterMapWins) {
  VarMap counts = {{"msg_count", Returning(Value(int64_t{1}))}, {"shared", Value("first")}};
  VarMap subjects = {{"msg_subject", Returning(Value("a.b"))}, {"shared", Value("second")}};
  VarMap merged = MergeVarMaps(counts, subjects);
  EXPECT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged.at("shared").AsText(), "second");
  EXPECT_EQ(MergeVarMaps(subjects, counts).at("shared").AsText(), "first");
  EXPECT_TRUE(MergeVarMaps().empty());
}

TEST(TemplateEngineTest, RunTimeVariablesAreCalledWithEmptyArgumentLists) {
  VarMap vars = MergeVarMaps(VarMap{{"msg_count", Returning(Value(int64_t{41}))}},
                             VarMap{{"msg_subject", Returning(Value("orders.eu"))}});
  EXPECT_EQ(template_test::Output("{{ msg_count() + 1 }} {{ msg_subject() }}", vars), "42 orders.eu");
  EXPECT_THAT(template_test::Output("{{ msg_subject() }}", {}), ::testing::HasSubstr("undefined name \"msg_subject\""));
}

TEST(TemplateEngineTest, EveryParseIsIndependentAndExecutionsShareNoVariables) {
  auto engine = NewTemplateEngine(platform::Env::Default());
  auto first = engine->Parse("t", "{{ try }}{{ x }}{{ catch }}unset{{ end }}{{ x := 1 }}");
  auto second = engine->Parse("t", "{{ try }}{{ x }}{{ catch }}unset{{ end }}{{ x := 1 }}");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first->get(), second->get());
  EXPECT_EQ(*(*first)->Execute({}), "unset");
  EXPECT_EQ(*(*first)->Execute({}), "unset");
}

TEST(TemplateEngineTest, TemplatesKeepTheEngineAlive) {
  std::shared_ptr<const ExecutableTemplate> compiled;
  {
    auto engine = NewTemplateEngine(platform::Env::Default());
    compiled = *engine->Parse("t", "{{ rand_int_range(1, 1) }}");
  }
  EXPECT_EQ(*compiled->Execute({}), "1");
}

TEST(TemplateEngineTest, EnginesOnSeparateThreads) {
  // Each task runs its own engine's templates; the process-wide generator and
  // generator A are shared underneath and must stay consistent.
  std::vector<std::thread> threads;
  std::atomic<int> failures = 0;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&failures] {
      auto compiled = NewTemplateEngine(platform::Env::Default())
                          ->Parse("t", "{{ rand_string_ascii(8) }}{{ rand_bool() }}{{ rand_uuid_v4() }}");
      for (int i = 0; i < 2000; ++i) {
        auto out = (*compiled)->Execute({});
        if (!out.ok() || out->size() < 8 + 4 + 36) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace zorv::tmpl
