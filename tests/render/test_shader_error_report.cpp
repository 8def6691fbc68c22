// A run-time error raised while the game's shaders compile at start-up is
// reported under the shader header, naming the shader and the stage being
// compiled; once they are compiled, reports name the running event again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "Platform/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Graphics_API/CommonOpenGL/ShaderManagerM.h"
#include "Files/Run/Run_Global.h"
#include "support/StartedGame.h"
#include "support/GameFixture.h"
#include "support/Kept.h"

namespace {

const char kGoodVertex[] = "#version 120\n"
                           "attribute vec3 in_Position;\n"
                           "uniform mat4 qf_Matrices[5];\n"
                           "void main() { gl_Position = qf_Matrices[4] * vec4(in_Position, 1.0); }\n";
const char kGoodFragment[] = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";
const char kNoShader[] = "#version 120\nvoid main() { not a shader; }\n";

// The reports raised from inside the compiler's console lines.
std::vector<std::string> g_ShaderReports;

// The remote debugger's copy of every console line runs inside the
// compilation: a failed stage raises a run-time error there.
void RaiseOnCompileError(const char *text) {
  if (text == nullptr || std::string(text).rfind("Error compiling shader:", 0) != 0) return;
  ShowRuntimeError("the stage did not compile", false);
  g_ShaderReports.push_back(LastErrorText != nullptr ? LastErrorText : "");
}

class ShaderErrorReport : public qftest::StartedGameTest {
protected:
  void SetUp() override {
    qftest::StartedGameTest::SetUp();
    g_ShaderReports.clear();
    m_wanted.Keep(DebugOutputWanted);
    m_append.Keep(g_DebugAppendOutputHook);
    m_headless.Keep(g_HeadlessRun);
    m_silent.Keep(g_SilentErrors);
    // Reports are kept, not shown in a box that waits.
    g_HeadlessRun = true;
    g_SilentErrors = true;
  }
  void TearDown() override {
    m_wanted.Restore();
    m_append.Restore();
    qftest::StartedGameTest::TearDown();
    m_headless.Restore();
    m_silent.Restore();
    StoppingByError = false;
  }
  // The console callback is taken between the filling of the callback tables and the load.
  void RunStartUp() override {
    void (*debuggerCopy)(const char *) = g_DebugAppendOutputHook;
    DebugOutputWanted = true;
    g_DebugAppendOutputHook = RaiseOnCompileError;
    qftest::StartedGameTest::RunStartUp();
    DebugOutputWanted = false;
    g_DebugAppendOutputHook = debuggerCopy;
  }
  qftest::Kept<bool> m_wanted, m_headless, m_silent;
  qftest::Kept<decltype(g_DebugAppendOutputHook)> m_append;
};

TEST_F(ShaderErrorReport, AnErrorWhileAShaderCompilesNamesTheShaderAndItsStage) {
  qfarchive::Game game = qftest::OneRoomGame(32, 32, "obj_plain", "rm");
  qfarchive::Shader good, badVertex, badFragment;
  good.name = "sh_good";
  good.texts[2] = kGoodVertex;
  good.texts[3] = kGoodFragment;
  badVertex.name = "sh_bad_vertex";
  badVertex.texts[2] = kNoShader;
  badVertex.texts[3] = kGoodFragment;
  badFragment.name = "sh_bad_fragment";
  badFragment.texts[2] = kGoodVertex;
  badFragment.texts[3] = kNoShader;
  game.shaders = {good, badVertex, badFragment};
  Start(game);
  if (HasFatalFailure()) return;

  ASSERT_EQ(Shader_Count(), 3) << m_log;
  EXPECT_EQ(Shader_Get(0)->errorText, nullptr);
  ASSERT_EQ(g_ShaderReports.size(), 2u) << m_log;
  const std::string vertexHead = "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_bad_vertex\n\n\n"
                                 "the stage did not compile\n";
  const std::string fragmentHead = "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_bad_fragment\n\n\n"
                                   "the stage did not compile\n";
  EXPECT_NE(g_ShaderReports[0].find(vertexHead), std::string::npos) << g_ShaderReports[0];
  EXPECT_NE(g_ShaderReports[1].find(fragmentHead), std::string::npos) << g_ShaderReports[1];
  EXPECT_EQ(g_ShaderReports[0].find("for object"), std::string::npos) << g_ShaderReports[0];

  // After the compilation a report names the event again.
  EXPECT_NE(CurrentEvent.type, -1);
  EXPECT_EQ(g_CompilingShader.name, nullptr);
  ShowRuntimeError("later", false);
  const std::string later = LastErrorText != nullptr ? LastErrorText : "";
  EXPECT_EQ(later.find("Shader compilation"), std::string::npos) << later;
  EXPECT_NE(later.find("ERROR in\naction number"), std::string::npos) << later;
}

} // namespace
