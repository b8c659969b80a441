#include "graphics/GraphicsCapabilities.h"
#include "core/Engine.h"

#include <stdio.h>

using namespace Kz;

namespace
{
	const int32 kMaxTokenLength = 63;

	// One piece of the report, built up before it is handed to the log in one call.
	class ReportText
	{
		private:

			char		text[1024];
			int32		length;

			void AppendChar(char c)
			{
				if (length < (int32) sizeof(text) - 1)
				{
					text[length++] = c;
					text[length] = 0;
				}
			}

		public:

			ReportText()
			{
				text[0] = 0;
				length = 0;
			}

			operator const char *(void) const
			{
				return (text);
			}

			ReportText& Append(const char *string)
			{
				while (*string)
				{
					AppendChar(*string++);
				}

				return (*this);
			}

			// Driver text becomes plain text in the log, never markup; at most count characters are taken.
			ReportText& AppendEscaped(const char *string, int32 count)
			{
				for (int32 a = 0; (a < count) && (string[a] != 0); a++)
				{
					switch (string[a])
					{
						case '&': Append("&amp;"); break;
						case '<': Append("&lt;"); break;
						case '>': Append("&gt;"); break;
						case '"': Append("&quot;"); break;
						case '\'': Append("&#39;"); break;
						default: AppendChar(string[a]); break;
					}
				}

				return (*this);
			}

			ReportText& AppendInteger(int32 value)
			{
				char number[16];
				snprintf(number, sizeof(number), "%d", value);
				return (Append(number));
			}

			ReportText& AppendFloat(float value)
			{
				char number[32];
				snprintf(number, sizeof(number), "%g", value);
				return (Append(number));
			}
	};

	struct IntegerLimit
	{
		const char		*label;
		const int32		*value;
	};

	void ReportStringRow(const char *name, const char *value)
	{
		ReportText row;
		row.Append("<tr><th>").Append(name).Append("</th><td>");
		if (value)
		{
			row.AppendEscaped(value, 1 << 30);
		}

		row.Append("</td></tr>\r\n");
		Engine::Report(row, kReportLog);
	}

	// The extensions one per line in a scrolling block; tokens end at any character up to the space.
	void ReportExtensionRow(const char *name, const char *extensions)
	{
		ReportText head;
		head.Append("<tr><th>").Append(name).Append("</th><td><div style=\"height: 128px; overflow: auto;\">\r\n");
		Engine::Report(head, kReportLog);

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
			while (cursor[length] > 32)
			{
				length++;
			}

			ReportText line;
			line.AppendEscaped(reinterpret_cast<const char *>(cursor), (length < kMaxTokenLength) ? length : kMaxTokenLength);
			line.Append("<br/>\r\n");
			Engine::Report(line, kReportLog);
			cursor += length;
		}

		Engine::Report("</div></td></tr>\r\n", kReportLog);
	}

	void OpenLimitRow(ReportText *row, const char *name)
	{
		row->Append("<tr><th>").Append(name).Append("</th><td>");
	}

	void AppendIntegerLimits(ReportText *row, const IntegerLimit *limit, int32 count)
	{
		for (int32 a = 0; a < count; a++)
		{
			if (a != 0)
			{
				row->Append("<br />");
			}

			row->Append(limit[a].label).AppendInteger(*limit[a].value);
		}
	}

	void ReportLimitRow(const char *name, const IntegerLimit *limit, int32 count)
	{
		ReportText row;
		OpenLimitRow(&row, name);
		AppendIntegerLimits(&row, limit, count);
		row.Append("</td></tr>\r\n");
		Engine::Report(row, kReportLog);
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

	const IntegerLimit textureLimits[] =
	{
		{"Max texture 2D size: ", &limits.maxTextureSize},
		{"Max texture 3D size: ", &limits.max3DTextureSize},
		{"Max texture cube size: ", &limits.maxCubeTextureSize}
	};

	ReportText textureRow;
	OpenLimitRow(&textureRow, "Texture limits");
	AppendIntegerLimits(&textureRow, textureLimits, 3);
	textureRow.Append("<br />Max texture lod bias: ").AppendFloat(limits.maxTextureLodBias);
	if (extensionFlags[kExtensionTextureFilterAnisotropic])
	{
		textureRow.Append("<br />Max texture anisotropy: ").AppendFloat(limits.maxTextureAnisotropy);
	}

	textureRow.Append("</td></tr>\r\n");
	Engine::Report(textureRow, kReportLog);

	if (extensionFlags[kExtensionVertexProgram])
	{
		const IntegerLimit vertexLimits[] =
		{
			{"Max vertex instructions: ", &limits.maxVertexInstructions},
			{"Max vertex temporaries: ", &limits.maxVertexTemporaries},
			{"Max vertex attributes: ", &limits.maxVertexAttributes},
			{"Max vertex parameters: ", &limits.maxVertexParameters},
			{"Max vertex address registers: ", &limits.maxVertexAddressRegisters}
		};

		ReportLimitRow("Vertex program limits", vertexLimits, 5);
	}

	if (extensionFlags[kExtensionFragmentProgram])
	{
		const IntegerLimit fragmentLimits[] =
		{
			{"Max fragment ALU instructions: ", &limits.maxFragmentAluInstructions},
			{"Max fragment TEX instructions: ", &limits.maxFragmentTexInstructions},
			{"Max fragment TEX indirections: ", &limits.maxFragmentTexIndirections},
			{"Max fragment temporaries: ", &limits.maxFragmentTemporaries},
			{"Max fragment parameters: ", &limits.maxFragmentParameters},
			{"Max fragment texture coords: ", &limits.maxTextureCoords},
			{"Max fragment texture images: ", &limits.maxTextureImageUnits}
		};

		ReportLimitRow("Fragment program limits", fragmentLimits, 7);
	}

	if (extensionFlags[kExtensionFramebufferObject])
	{
		const IntegerLimit framebufferLimits[] =
		{
			{"Max framebuffer color attachments: ", &limits.maxColorAttachments},
			{"Max framebuffer render buffer size: ", &limits.maxRenderBufferSize},
			{"Max framebuffer samples: ", &limits.maxMultisampleSamples}
		};

		ReportLimitRow("Framebuffer object limits", framebufferLimits, (extensionFlags[kExtensionFramebufferMultisample]) ? 3 : 2);
	}

	if (extensionFlags[kExtensionTransformFeedback])
	{
		const IntegerLimit feedbackLimits[] =
		{
			{"Max feedback interleaved components: ", &limits.maxFeedbackInterleavedComponents},
			{"Max feedback separate components: ", &limits.maxFeedbackSeparateComponents},
			{"Max feedback separate attributes: ", &limits.maxFeedbackSeparateAttributes}
		};

		ReportLimitRow("Transform feedback limits", feedbackLimits, 3);
	}

	if (extensionFlags[kExtensionParameterBufferObject])
	{
		const IntegerLimit parameterLimits[] =
		{
			{"Max parameter buffer bindings: ", &limits.maxParameterBufferBindings},
			{"Max parameter buffer size: ", &limits.maxParameterBufferSize}
		};

		ReportLimitRow("Parameter buffer object limits", parameterLimits, 2);
	}

	Engine::Report("</table>\r\n", kReportLog);
}
