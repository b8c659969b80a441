/*
 * Checks the HTML that WriteReport produces from a GraphicsCapabilities filled in by hand. Each
 * test starts from a zeroed structure, sets the strings, limits or extension flags it needs, and
 * creates a ReportRecord before the call so that the output is captured. The recorded pieces are
 * then joined and searched for exact rows, or for text that must be absent.
 */
#include "graphics/DisplayFixture.h"
#include "graphics/GraphicsCapabilities.h"

#include <gtest/gtest.h>
#include <string>

using namespace Kz;

namespace
{
	// Both arguments go in as they are, so expected content must already be escaped.
	std::string Row(const std::string& name, const std::string& content)
	{
		return ("<tr><th>" + name + "</th><td>" + content + "</td></tr>\r\n");
	}

	const char kBlockStart[] = "<div style=\"height: 128px; overflow: auto;\">\r\n";
}

TEST(GraphicsReportTest, DriverTextIsEscapedAndTokensAreCut)
{
	// 73 characters in all; the expected list keeps the first 63, which is "GL_" and 60 of the
	// x's.
	std::string longName = "GL_" + std::string(70, 'x');
	// Tab, line break, repeated spaces and a trailing space all separate names. The list is
	// matched whole, so an empty token would add a stray break and fail.
	std::string extensions = "GL_one\tGL_<b>two</b>\r\n  " + longName + " ";

	GraphicsCapabilities capabilities = {};
	capabilities.extensionString = extensions.c_str();
	capabilities.wglExtensionString = nullptr;

	KzTest::ReportRecord record;
	capabilities.WriteReport("Vendor & <Co>", "Renderer \"X\" 'Y'", nullptr);
	std::string report = record.Joined();

	EXPECT_EQ(record.texts[0], "Graphics Manager");
	EXPECT_NE(report.find(Row("GL_VENDOR", "Vendor &amp; &lt;Co&gt;")), std::string::npos);
	EXPECT_NE(report.find(Row("GL_RENDERER", "Renderer &quot;X&quot; &#39;Y&#39;")), std::string::npos);
	// The null version still gives a row, with an empty cell.
	EXPECT_NE(report.find(Row("GL_VERSION", "")), std::string::npos);

	std::string list = std::string(kBlockStart) + "GL_one<br/>\r\nGL_&lt;b&gt;two&lt;/b&gt;<br/>\r\n" + longName.substr(0, 63) + "<br/>\r\n</div>";
	EXPECT_NE(report.find(Row("GL_EXTENSIONS", list)), std::string::npos);
	EXPECT_NE(report.find(Row("WGL_EXTENSIONS", std::string(kBlockStart) + "</div>")), std::string::npos);
	// The list's own "<br/>" does not match this, only an unescaped tag from the driver text
	// would.
	EXPECT_EQ(report.find("<b>"), std::string::npos);
}

TEST(GraphicsReportTest, LimitRowsFollowTheUsableRows)
{
	GraphicsCapabilities capabilities = {};
	capabilities.limits.maxTextureSize = 4096;
	capabilities.limits.max3DTextureSize = 256;
	capabilities.limits.maxCubeTextureSize = 2048;
	capabilities.limits.maxColorAttachments = 8;
	capabilities.limits.maxRenderBufferSize = 8192;
	capabilities.limits.maxMultisampleSamples = 4;
	capabilities.limits.maxParameterBufferBindings = 14;
	capabilities.limits.maxParameterBufferSize = 16384;
	capabilities.extensionFlags[kExtensionFramebufferObject] = 1;
	capabilities.extensionFlags[kExtensionParameterBufferObject] = 1;

	KzTest::ReportRecord record;
	capabilities.WriteReport("v", "r", "2.1");
	std::string report = record.Joined();

	// The match stops before the bias value, leaving its number format open.
	EXPECT_NE(report.find("<tr><th>Texture limits</th><td>Max texture 2D size: 4096<br />Max texture 3D size: 256"
		"<br />Max texture cube size: 2048<br />Max texture lod bias: "), std::string::npos);
	EXPECT_EQ(report.find("anisotropy"), std::string::npos);
	EXPECT_NE(report.find(Row("Framebuffer object limits",
		"Max framebuffer color attachments: 8<br />Max framebuffer render buffer size: 8192")), std::string::npos);
	EXPECT_NE(report.find(Row("Parameter buffer object limits",
		"Max parameter buffer bindings: 14<br />Max parameter buffer size: 16384")), std::string::npos);
	EXPECT_EQ(report.find("Vertex program limits"), std::string::npos);
	EXPECT_EQ(report.find("Transform feedback limits"), std::string::npos);

	// With multisample render buffers the samples join the framebuffer row.
	record.texts.clear();
	capabilities.extensionFlags[kExtensionFramebufferMultisample] = 1;
	capabilities.WriteReport("v", "r", "2.1");
	// The closing tag in the pattern makes the samples the last entry of the cell.
	EXPECT_NE(record.Joined().find("render buffer size: 8192<br />Max framebuffer samples: 4</td>"), std::string::npos);
	EXPECT_EQ(record.texts.back(), "</table>\r\n");
}
