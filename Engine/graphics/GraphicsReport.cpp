/*
 * Writes the graphics section of the log as an HTML table: driver strings, the GL and WGL
 * extension lists, then the numeric limits. WriteReport drives it and sends the table in pieces to
 * Engine::Report, so the order of the calls is what makes the tags nest. Limits come from constant
 * tables that pair a label with a member of GraphicsLimits, and extensionFlags decides which
 * extension rows appear. Driver strings pass through AppendEscaped, while the labels are added as
 * they stand.
 */
#include "graphics/GraphicsCapabilities.h"
#include "core/Engine.h"
#include "core/Text.h"

using namespace Kz;

namespace
{
	// Longest part of an extension name that is printed; the rest of a longer name is skipped, not
	// carried to another line.
	const int32 kMaxTokenLength = 63;

	// Driver text becomes plain text in the log, never markup; at most count characters are taken.
	void AppendEscaped(String<0> *text, const char *string, int32 count)
	{
		// The count lets a caller pass a token from the middle of a longer string, where no
		// terminator follows it.
		for (int32 a = 0; (a < count) && (string[a] != 0); a++)
		{
			const char *entity = Engine::GetMarkupEntity(string[a]);
			if (entity)
			{
				*text += entity;
			}
			else
			{
				*text += string[a];
			}
		}
	}

	// The pointer to member lets the tables below be constant and still read from whichever
	// GraphicsLimits object is being reported.
	struct IntegerLimit
	{
		const char		*label;
		int32			GraphicsLimits::*value;
	};

	// A row of limits shown when its extension row is usable. The last limit may need a second row.
	struct LimitRow
	{
		// Index into extensionFlags.
		int32			row;
		const char		*name;
		// Index of the extension that the last limit also needs, or -1 when it needs nothing more.
		int32			lastLimitRow;
		int32			count;
		// Seven is the longest list in use, that of the fragment programs; a longer row needs a
		// larger array here.
		IntegerLimit	limit[7];
	};

	const IntegerLimit kTextureLimits[] =
	{
		{"Max texture 2D size: ", &GraphicsLimits::maxTextureSize},
		{"Max texture 3D size: ", &GraphicsLimits::max3DTextureSize},
		{"Max texture cube size: ", &GraphicsLimits::maxCubeTextureSize}
	};

	const LimitRow kLimitRows[] =
	{
		{kExtensionVertexProgram, "Vertex program limits", -1, 5,
		{
			{"Max vertex instructions: ", &GraphicsLimits::maxVertexInstructions},
			{"Max vertex temporaries: ", &GraphicsLimits::maxVertexTemporaries},
			{"Max vertex attributes: ", &GraphicsLimits::maxVertexAttributes},
			{"Max vertex parameters: ", &GraphicsLimits::maxVertexParameters},
			{"Max vertex address registers: ", &GraphicsLimits::maxVertexAddressRegisters}
		}},

		{kExtensionFragmentProgram, "Fragment program limits", -1, 7,
		{
			{"Max fragment ALU instructions: ", &GraphicsLimits::maxFragmentAluInstructions},
			{"Max fragment TEX instructions: ", &GraphicsLimits::maxFragmentTexInstructions},
			{"Max fragment TEX indirections: ", &GraphicsLimits::maxFragmentTexIndirections},
			{"Max fragment temporaries: ", &GraphicsLimits::maxFragmentTemporaries},
			{"Max fragment parameters: ", &GraphicsLimits::maxFragmentParameters},
			{"Max fragment texture coords: ", &GraphicsLimits::maxTextureCoords},
			{"Max fragment texture images: ", &GraphicsLimits::maxTextureImageUnits}
		}},

		{kExtensionFramebufferObject, "Framebuffer object limits", kExtensionFramebufferMultisample, 3,
		{
			{"Max framebuffer color attachments: ", &GraphicsLimits::maxColorAttachments},
			{"Max framebuffer render buffer size: ", &GraphicsLimits::maxRenderBufferSize},
			{"Max framebuffer samples: ", &GraphicsLimits::maxMultisampleSamples}
		}},

		{kExtensionTransformFeedback, "Transform feedback limits", -1, 3,
		{
			{"Max feedback interleaved components: ", &GraphicsLimits::maxFeedbackInterleavedComponents},
			{"Max feedback separate components: ", &GraphicsLimits::maxFeedbackSeparateComponents},
			{"Max feedback separate attributes: ", &GraphicsLimits::maxFeedbackSeparateAttributes}
		}},

		{kExtensionParameterBufferObject, "Parameter buffer object limits", -1, 2,
		{
			{"Max parameter buffer bindings: ", &GraphicsLimits::maxParameterBufferBindings},
			{"Max parameter buffer size: ", &GraphicsLimits::maxParameterBufferSize}
		}}
	};

	// Leaves the cell open: the caller adds the content and the closing tags.
	void OpenRow(String<0> *row, const char *name)
	{
		*row += "<tr><th>";
		*row += name;
		*row += "</th><td>";
	}

	void ReportStringRow(const char *name, const char *value)
	{
		// A null value still gives a row, with an empty cell.
		String<0> row;
		OpenRow(&row, name);
		if (value)
		{
			AppendEscaped(&row, value, Text::GetTextLength(value));
		}

		row += "</td></tr>\r\n";
		Engine::Report(row, kReportLog);
	}

	// The extensions one per line in a scrolling block; tokens end at any character up to the space.
	void ReportExtensionRow(const char *name, const char *extensions)
	{
		String<0> head;
		OpenRow(&head, name);
		head += "<div style=\"height: 128px; overflow: auto;\">\r\n";
		Engine::Report(head, kReportLog);

		// Unsigned bytes keep characters above 127 from turning negative, where char is signed,
		// and passing for separators. A null string reads as an empty list.
		const unsigned char *cursor = reinterpret_cast<const unsigned char *>((extensions) ? extensions : "");
		for (;;)
		{
			while ((*cursor != 0) && (*cursor <= 32))
			{
				cursor++;
			}

			if (*cursor == 0)
			{
				break;
			}

			int32 length = 0;
			// The terminator fails this test too, so the scan cannot run past the end of the
			// string.
			while (cursor[length] > 32)
			{
				length++;
			}

			String<0> line;
			// A name of 70 characters prints its first 63, and the cursor still moves on by 70.
			AppendEscaped(&line, reinterpret_cast<const char *>(cursor), (length < kMaxTokenLength) ? length : kMaxTokenLength);
			line += "<br/>\r\n";
			Engine::Report(line, kReportLog);
			cursor += length;
		}

		Engine::Report("</div></td></tr>\r\n", kReportLog);
	}

	void AppendIntegerLimits(String<0> *row, const GraphicsLimits& limits, const IntegerLimit *limit, int32 count)
	{
		for (int32 a = 0; a < count; a++)
		{
			// Breaks go between limits and not after the last, so WriteReport can append further
			// lines with breaks of its own.
			if (a != 0)
			{
				*row += "<br />";
			}

			*row += limit[a].label;
			*row += limits.*limit[a].value;
		}
	}
}

void GraphicsCapabilities::WriteReport(const char *vendor, const char *renderer, const char *version) const
{
	Engine::Report("Graphics Manager", kReportLog | kReportHeading);
	Engine::Report("<table cellspacing=\"0\" cellpadding=\"0\">\r\n", kReportLog);

	ReportStringRow("GL_VENDOR", vendor);
	ReportStringRow("GL_RENDERER", renderer);
	ReportStringRow("GL_VERSION", version);
	ReportExtensionRow("GL_EXTENSIONS", extensionString);
	ReportExtensionRow("WGL_EXTENSIONS", wglExtensionString);

	String<0> textureRow;
	OpenRow(&textureRow, "Texture limits");
	// The 3 has to match the number of entries in kTextureLimits.
	AppendIntegerLimits(&textureRow, limits, kTextureLimits, 3);
	textureRow += "<br />Max texture lod bias: ";
	textureRow += String<31>(limits.maxTextureLodBias);
	if (extensionFlags[kExtensionTextureFilterAnisotropic])
	{
		textureRow += "<br />Max texture anisotropy: ";
		textureRow += String<31>(limits.maxTextureAnisotropy);
	}

	textureRow += "</td></tr>\r\n";
	Engine::Report(textureRow, kReportLog);

	for (const LimitRow& limitRow : kLimitRows)
	{
		if (!extensionFlags[limitRow.row])
		{
			continue;
		}

		// The framebuffer row without multisampling goes from 3 limits to 2, which drops the
		// sample count because it stands last.
		int32 count = limitRow.count;
		if ((limitRow.lastLimitRow >= 0) && (!extensionFlags[limitRow.lastLimitRow]))
		{
			count--;
		}

		String<0> row;
		OpenRow(&row, limitRow.name);
		AppendIntegerLimits(&row, limits, limitRow.limit, count);
		row += "</td></tr>\r\n";
		Engine::Report(row, kReportLog);
	}

	Engine::Report("</table>\r\n", kReportLog);
}
