/*
 * Supplies the position and texture coordinate parts of ARB vertex programs, and the callbacks
 * that load the parameters these parts read. ShaderData's methods pick a four-character code from
 * the renderable's flags and the material's settings, append it to the code list, set the arrays
 * and return bits for the parameters it needs; FindTransformSnippet turns a code into its text.
 * The texts name environment registers by number, so a text, its need bits and its callback have
 * to change together.
 */
#include "graphics/VertexTransform.h"
#include "graphics/Material.h"
#include "graphics/Render.h"
#include "graphics/Renderable.h"
#include "world/Node.h"

using namespace Kz;

// Each position snippet declares the rows of projection times model-view that the graphics manager loads
// for every renderable.
#define KZ_MVP "PARAM\t\tmvp[4] = {program.env[0..3]};\n"

// Each output component is the dot product of one matrix row with v. The argument has to be a
// string literal, because it is joined to the text around it.
#define KZ_OUTPUT4(v) \
	"DP4\t\tresult.position.x, mvp[0], " v ";\n" \
	"DP4\t\tresult.position.y, mvp[1], " v ";\n" \
	"DP4\t\tresult.position.z, mvp[2], " v ";\n" \
	"DP4\t\tresult.position.w, mvp[3], " v ";\n"

// A position at infinity: its w is ignored.
#define KZ_OUTPUT3(v) \
	"DP3\t\tresult.position.x, mvp[0], " v ";\n" \
	"DP3\t\tresult.position.y, mvp[1], " v ";\n" \
	"DP3\t\tresult.position.z, mvp[2], " v ";\n" \
	"DP3\t\tresult.position.w, mvp[3], " v ";\n"

// Offsets the position by attribute 6 along the camera's right and down axes.
#define KZ_BILLBOARD \
	"MOV\t\topos, vertex.position;\n" \
	"MAD\t\topos.xyz, vertex.attrib[6].x, program.env[34], opos;\n" \
	"MAD\t\topos.xyz, vertex.attrib[6].y, program.env[35], opos;\n"

// The direction across the view of a sprite that turns about the z axis, from the camera vector; it is left
// normalised in temp.zw.
#define KZ_POSTBOARD \
	"TEMP\t\topos;\n" \
	"MAD\t\ttemp.xy, vertex.position, program.env[33].w, -program.env[33];\n" \
	"MUL\t\ttemp.zw, temp.xxyx, {0.0, 0.0, 1.0, -1.0};\n" \
	"MUL\t\ttemp.x, temp.z, temp.z;\n" \
	"MAD\t\ttemp.x, temp.w, temp.w, temp.x;\n" \
	"RSQ\t\ttemp.x, temp.x;\n" \
	"MUL\t\ttemp.zw, temp, temp.x;\n" \
	"MUL\t\ttemp.zw, temp, vertex.attrib[6].x;\n"

// Extrusion across the view: the view vector goes into temp.xyz, the extrusion direction into vrtx.xyz.
#define KZ_EXTRUDE_DECLARE "TEMP\t\topos, vrtx;\n"
#define KZ_VIEW_POSITION "SUB\t\ttemp.xyz, vertex.position, program.env[32];\n"
// The w of environment 33 covers both kinds of camera in one text. With w = 1 and a camera at (0,
// 0, 10), a vertex at (0, 0, 4) gives (0, 0, -6); with w = 0 the position drops out and every
// vertex gets the negated vector.
#define KZ_VIEW_VECTOR "MAD\t\ttemp.xyz, vertex.position, program.env[33].w, -program.env[33];\n"
// Leaves the scaled position in opos, which KZ_EXTRUDE_SCALED_POSITION adds to, so the two have to
// be used together and in this order.
#define KZ_VIEW_SCALED \
	"MUL\t\topos.xyz, vertex.position, program.env[53];\n" \
	"MAD\t\ttemp.xyz, opos, program.env[33].w, -program.env[33];\n"

// With the view normalised, 1/|c| is bounded by a polynomial in |c|, so that a tangent seen end-on does
// not blow the extrusion up. |c| is a power rather than |c|^2 times its reciprocal root, which would give
// 0 times infinity for a tangent along the view.
#define KZ_EXTRUDE_CLAMPED \
	"PARAM\t\tecoef = {132.741, -130.37, 34.6667, 1.0};\n" \
	"DP3\t\ttemp.w, temp, temp;\n" \
	"RSQ\t\ttemp.w, temp.w;\n" \
	"MUL\t\ttemp.xyz, temp, temp.w;\n" \
	"XPD\t\tvrtx.xyz, temp, vertex.attrib[6];\n" \
	"DP3\t\ttemp.w, vrtx, vrtx;\n" \
	"POW\t\ttemp.x, temp.w, {0.5}.x;\n" \
	"RCP\t\ttemp.y, temp.x;\n" \
	"MAD\t\ttemp.z, temp.x, ecoef.x, ecoef.y;\n" \
	"MAD\t\ttemp.z, temp.z, temp.x, ecoef.z;\n" \
	"MAD\t\ttemp.z, temp.z, temp.x, ecoef.w;\n" \
	"MIN\t\ttemp.w, temp.y, temp.z;\n" \
	"MUL\t\tvrtx.xyz, vrtx, temp.w;\n"

// The cross product is normalised in full, so the length of the view vector does not matter and
// needs no step of its own.
#define KZ_EXTRUDE_UNCLAMPED \
	"XPD\t\tvrtx.xyz, temp, vertex.attrib[6];\n" \
	"DP3\t\ttemp.w, vrtx, vrtx;\n" \
	"RSQ\t\ttemp.w, temp.w;\n" \
	"MUL\t\tvrtx.xyz, vrtx, temp.w;\n"

// The width is attribute 6's w.
#define KZ_EXTRUDE_POSITION \
	"MUL\t\tvrtx.xyz, vrtx, vertex.attrib[6].w;\n" \
	"ADD\t\topos.xyz, vrtx, vertex.position;\n" \
	"MOV\t\topos.w, 1.0;\n"

// Environment 53's w scales the width apart from the position's own scales: width 2 and w = 3
// extrude by 6. The sum starts from opos because vertex.position is still unscaled.
#define KZ_EXTRUDE_SCALED_POSITION \
	"MUL\t\tvrtx.xyz, vrtx, vertex.attrib[6].w;\n" \
	"MAD\t\topos.xyz, vrtx, program.env[53].w, opos;\n" \
	"MOV\t\topos.w, 1.0;\n"

// A shadow volume vertex whose w is below 0.5 belongs to the far end: s is 1 for the near end, 0 for the far.
#define KZ_SHADOW_END "SGE\t\ttemp.w, vertex.position.w, 0.5;\n"

namespace
{
	// The search takes the first entry with a given code, so a code may appear only once. The
	// texts use temp, and NEPT uses nrml, without declaring them; the program around them has to
	// do that. $TEX0 and $TEX1 are not ARB syntax and have to be replaced before the program is
	// compiled. Texture coordinates are doubled up as xyxy, so that one register carries the same
	// pair in xy and zw.
	const VertexSnippet kTransformSnippet[] =
	{
		{'MODL', KZ_MVP KZ_OUTPUT4("vertex.position")},
		{'IMDL', KZ_MVP KZ_OUTPUT3("vertex.position")},

		{'bill', KZ_MVP "TEMP\t\topos;\n" KZ_BILLBOARD "MOV\t\topos.w, 1.0;\n" KZ_OUTPUT4("opos")},
		{'ibil', KZ_MVP "TEMP\t\topos;\n" KZ_BILLBOARD KZ_OUTPUT3("opos")},
		{'sbll', KZ_MVP "TEMP\t\topos;\n"
			"MUL\t\ttemp.xy, vertex.attrib[6], program.env[53];\n"
			"MOV\t\topos, vertex.position;\n"
			"MAD\t\topos.xyz, temp.x, program.env[34], opos;\n"
			"MAD\t\topos.xyz, temp.y, program.env[35], opos;\n"
			"MOV\t\topos.w, 1.0;\n" KZ_OUTPUT4("opos")},

		{'post', KZ_MVP KZ_POSTBOARD
			"MOV\t\topos, vertex.position;\n"
			"ADD\t\topos.xy, temp.zwzw, opos;\n" KZ_OUTPUT4("opos")},
		{'spst', KZ_MVP KZ_POSTBOARD
			"MUL\t\ttemp.zw, temp, program.env[53].x;\n"
			"MOV\t\topos, vertex.position;\n"
			"ADD\t\topos.xy, temp.zwzw, opos;\n"
			"MUL\t\topos.z, opos, program.env[53];\n" KZ_OUTPUT4("opos")},

		{'poly', KZ_MVP KZ_EXTRUDE_DECLARE KZ_VIEW_POSITION KZ_EXTRUDE_CLAMPED KZ_EXTRUDE_POSITION KZ_OUTPUT4("opos")},
		{'lpol', KZ_MVP KZ_EXTRUDE_DECLARE KZ_VIEW_POSITION KZ_EXTRUDE_UNCLAMPED KZ_EXTRUDE_POSITION KZ_OUTPUT4("opos")},
		{'ipol', KZ_MVP KZ_EXTRUDE_DECLARE KZ_VIEW_POSITION KZ_EXTRUDE_CLAMPED KZ_EXTRUDE_POSITION KZ_OUTPUT3("opos")},
		{'ilpo', KZ_MVP KZ_EXTRUDE_DECLARE KZ_VIEW_POSITION KZ_EXTRUDE_UNCLAMPED KZ_EXTRUDE_POSITION KZ_OUTPUT3("opos")},
		{'opol', KZ_MVP KZ_EXTRUDE_DECLARE KZ_VIEW_VECTOR KZ_EXTRUDE_CLAMPED KZ_EXTRUDE_POSITION KZ_OUTPUT4("opos")},
		{'lopb', KZ_MVP KZ_EXTRUDE_DECLARE KZ_VIEW_VECTOR KZ_EXTRUDE_UNCLAMPED KZ_EXTRUDE_POSITION KZ_OUTPUT4("opos")},
		{'spol', KZ_MVP KZ_EXTRUDE_DECLARE KZ_VIEW_SCALED KZ_EXTRUDE_CLAMPED KZ_EXTRUDE_SCALED_POSITION KZ_OUTPUT4("opos")},
		{'sopb', KZ_MVP KZ_EXTRUDE_DECLARE KZ_VIEW_SCALED KZ_EXTRUDE_UNCLAMPED KZ_EXTRUDE_SCALED_POSITION KZ_OUTPUT4("opos")},

		// Upper-case codes: later snippets keep reading the untransformed vertex position.
		{'SOPT', KZ_MVP "TEMP\t\tvrtx;\n"
			"MUL\t\tvrtx.xyz, vertex.position, program.env[53];\n"
			"MOV\t\tvrtx.w, 1.0;\n" KZ_OUTPUT4("vrtx")},
		{'SOPA', KZ_MVP "TEMP\t\tvrtx;\n"
			"MUL\t\tvrtx.xyz, vertex.position, program.env[53];\n"
			"MUL\t\ttemp.xyz, vertex.attrib[6], program.env[53].w;\n"
			"ADD\t\tvrtx.xyz, vrtx, temp;\n"
			"MOV\t\tvrtx.w, 1.0;\n" KZ_OUTPUT4("vrtx")},
		{'NEPT', KZ_MVP "TEMP\t\tvrtx;\n"
			"MAD\t\tvrtx, nrml, program.env[53].xxxw, vertex.position;\n" KZ_OUTPUT4("vrtx")},

		// Texture coordinates 0, from the array or generated from the position.
		{'TEX0', "MOV\t\t$TEX0, vertex.texcoord.xyxy;\n"},
		{'TTX0', "MAD\t\t$TEX0, vertex.texcoord.xyxy, program.env[46].xyxy, program.env[46].zwzw;\n"},
		{'ATX0', "MAD\t\t$TEX0, program.env[48].xyxy, program.env[43].x, vertex.texcoord.xyxy;\n"},
		{'TAT0', "MAD\t\ttemp, vertex.texcoord.xyxy, program.env[46].xyxy, program.env[46].zwzw;\n"
			"MAD\t\t$TEX0, program.env[48].xyxy, program.env[43].x, temp;\n"},
		{'GEX0', "MUL\t\t$TEX0, vertex.position.xyxy, program.env[45].xyxy;\n"},
		{'GTX0', "MAD\t\t$TEX0, vertex.position.xyxy, program.env[46].xyxy, program.env[46].zwzw;\n"},
		{'GAX0', "MUL\t\ttemp, vertex.position.xyxy, program.env[45].xyxy;\n"
			"MAD\t\t$TEX0, program.env[48].xyxy, program.env[43].x, temp;\n"},
		{'GAT0', "MAD\t\ttemp, vertex.position.xyxy, program.env[46].xyxy, program.env[46].zwzw;\n"
			"MAD\t\t$TEX0, program.env[48].xyxy, program.env[43].x, temp;\n"},

		// Texture coordinates 1 from array 0, generated, or from array 1.
		{'DEX0', "MOV\t\t$TEX1, vertex.texcoord.xyxy;\n"},
		{'DTX0', "MAD\t\t$TEX1, vertex.texcoord.xyxy, program.env[47].xyxy, program.env[47].zwzw;\n"},
		{'DAX0', "MAD\t\t$TEX1, program.env[49].xyxy, program.env[43].x, vertex.texcoord.xyxy;\n"},
		{'DAT0', "MAD\t\ttemp, vertex.texcoord.xyxy, program.env[47].xyxy, program.env[47].zwzw;\n"
			"MAD\t\t$TEX1, program.env[49].xyxy, program.env[43].x, temp;\n"},
		{'GEX1', "MUL\t\t$TEX1, vertex.position.xyxy, program.env[45].xyxy;\n"},
		{'GTX1', "MAD\t\t$TEX1, vertex.position.xyxy, program.env[47].xyxy, program.env[47].zwzw;\n"},
		{'GAX1', "MUL\t\ttemp, vertex.position.xyxy, program.env[45].xyxy;\n"
			"MAD\t\t$TEX1, program.env[49].xyxy, program.env[43].x, temp;\n"},
		{'GAT1', "MAD\t\ttemp, vertex.position.xyxy, program.env[47].xyxy, program.env[47].zwzw;\n"
			"MAD\t\t$TEX1, program.env[49].xyxy, program.env[43].x, temp;\n"},
		{'TEX1', "MOV\t\t$TEX1, vertex.texcoord[1].xyxy;\n"},
		{'TTX1', "MAD\t\t$TEX1, vertex.texcoord[1].xyxy, program.env[47].xyxy, program.env[47].zwzw;\n"},
		{'ATX1', "MAD\t\t$TEX1, program.env[49].xyxy, program.env[43].x, vertex.texcoord[1].xyxy;\n"},
		{'TAT1', "MAD\t\ttemp, vertex.texcoord[1].xyxy, program.env[47].xyxy, program.env[47].zwzw;\n"
			"MAD\t\t$TEX1, program.env[49].xyxy, program.env[43].x, temp;\n"},

		{'VCOL', "MOV\t\tresult.color, vertex.color;\n"},
		{'NULL', "MOV\t\tresult.position, vertex.position;\n"},

		// Shadow volumes: the far end goes to infinity away from the light in environment 37.
		{'SIET', KZ_MVP "TEMP\t\tvrtx;\n" KZ_SHADOW_END
			"MUL\t\tvrtx, vertex.position, temp.w;\n"
			"ADD\t\ttemp.w, temp.w, -1.0;\n"
			"MAD\t\tvrtx.xyz, program.env[37], temp.w, vrtx;\n" KZ_OUTPUT4("vrtx")},
		{'SPET', KZ_MVP "TEMP\t\tvrtx;\n" KZ_SHADOW_END
			"MUL\t\tvrtx.w, vertex.position.w, temp.w;\n"
			"ADD\t\ttemp.w, temp.w, -1.0;\n"
			"MAD\t\tvrtx.xyz, program.env[37], temp.w, vertex.position;\n" KZ_OUTPUT4("vrtx")},
		{'SBCT', KZ_MVP "TEMP\t\tvrtx;\n"
			"SUB\t\tvrtx.xyz, vertex.position, program.env[37];\n" KZ_OUTPUT3("vrtx")}
	};

	// A position transform: its code, the array that it reads as attribute 6 (-1 for none) and the
	// parameters it needs.
	struct PositionTransform
	{
		uint32		code;
		int32		arrayIndex;
		uint32		parameterNeeds;
	};

	// The first transform bit decides; billboards take precedence over every other kind.
	PositionTransform SelectPositionTransform(uint32 flags)
	{
		constexpr uint32 kCameraAxes = kParameterCameraAxes;
		// Scaled boards read the camera vector in environment 33 and the scale in 53, so both have
		// to be loaded.
		constexpr uint32 kScaledVector = kParameterCameraVector | kParameterRenderParameter;

		if (flags & kRenderableBillboard)
		{
			// Infinite is tested before scaled, so a billboard with both flags gets no scale.
			if (flags & kRenderableInfinite)
			{
				return {'ibil', kArrayBillboard, kCameraAxes};
			}

			if (flags & kRenderableScaled)
			{
				return {'sbll', kArrayBillboard, kCameraAxes | kParameterRenderParameter};
			}

			return {'bill', kArrayBillboard, kCameraAxes};
		}

		if (flags & kRenderablePostboard)
		{
			// With a horizontal view of (3, 4), KZ_POSTBOARD takes the perpendicular (4, -3),
			// normalises it to (0.8, -0.6) and multiplies it by the tangent array's x, so an x of
			// 2 moves the vertex by (1.6, -1.2). The infinite flag has no effect on postboards.
			if (flags & kRenderableScaled)
			{
				return {'spst', kArrayTangent, kScaledVector};
			}

			return {'post', kArrayTangent, kParameterCameraVector};
		}

		if (flags & kRenderablePolyboard)
		{
			// The two forms differ for tangents nearly along the view. With unit tangents, a cross
			// product of length 0.1 is multiplied by about 3.3 in the clamped form and by 10 in
			// the other, so the clamped board narrows to a third; at length 1 both give the full
			// width.
			bool unclamped = ((flags & kRenderablePolyboardUnclamped) != 0);
			// Camera-position texts have an infinite form but no scaled one, and camera-vector
			// texts have it the other way round; the flag that does not apply is ignored.
			if ((flags & kRenderablePolyboardCameraVector) == 0)
			{
				uint32 code = (uint32) ((flags & kRenderableInfinite) ? ((unclamped) ? 'ilpo' : 'ipol') : ((unclamped) ? 'lpol' : 'poly'));
				return {code, kArrayTangent, kParameterCameraPosition};
			}

			if (flags & kRenderableScaled)
			{
				// The cast is needed because a character constant chosen at run time is an int,
				// and brace initialisation refuses to narrow that to uint32.
				return {(uint32) ((unclamped) ? 'sopb' : 'spol'), kArrayTangent, kScaledVector};
			}

			return {(uint32) ((unclamped) ? 'lopb' : 'opol'), kArrayTangent, kParameterCameraVector};
		}

		if (flags & kRenderableScaled)
		{
			if (flags & kRenderableScaledAttribute)
			{
				return {'SOPA', kArrayTangent, kParameterRenderParameter};
			}

			return {'SOPT', -1, kParameterRenderParameter};
		}

		// The scaled flag wins over this one, and the two cannot be combined: both use environment
		// 53, here with its x as the distance moved along nrml.
		if (flags & kRenderableShell)
		{
			return {'NEPT', -1, kParameterRenderParameter};
		}

		if (flags & kRenderableInfinite)
		{
			return {'IMDL', -1, 0};
		}

		return {'MODL', -1, 0};
	}

	const Transform4D& GetCameraTransform(void)
	{
		// Without a camera the identity stands in, which puts the camera at the origin with x as
		// its right axis and y as its down axis.
		const Transform4D *transform = TheGraphicsMgr->GetCameraTransformable();
		return ((transform) ? *transform : static_cast<const Transform4D&>(K::identity_4D));
	}

	void SetPointParameter(int32 index, const Point3D& p)
	{
		Render::SetVertexProgramParameter(index, p.x, p.y, p.z, 1.0F);
	}

	void SetVectorParameter(int32 index, const Vector3D& v)
	{
		Render::SetVertexProgramParameter(index, v.x, v.y, v.z, 0.0F);
	}

	void SetCameraPosition(const Renderable *renderable)
	{
		const Point3D& position = GetCameraTransform().GetTranslation();
		const Transformable *transformable = (renderable) ? renderable->GetTransformable() : nullptr;
		// The texts compare the camera with untransformed positions, so it goes into object space:
		// for an object moved by (5, 0, 0), a camera at (5, 0, 10) becomes (0, 0, 10).
		SetPointParameter(kVertexParameterCameraPosition, (transformable) ? transformable->GetInverseWorldTransform() * position : position);
	}

	void SetCameraAxes(const Renderable *renderable)
	{
		const Transform4D& camera = GetCameraTransform();
		const Transformable *transformable = (renderable) ? renderable->GetTransformable() : nullptr;
		if (!transformable)
		{
			SetVectorParameter(kVertexParameterCameraRight, camera[0]);
			SetVectorParameter(kVertexParameterCameraDown, camera[1]);
			return;
		}

		// The inverse also makes up for scale in the world transform. If that doubles lengths, the
		// axes come out half as long, and a billboard offset keeps its world size after the matrix
		// doubles it.
		const Transform4D& inverse = transformable->GetInverseWorldTransform();
		SetVectorParameter(kVertexParameterCameraRight, inverse * camera[0]);
		SetVectorParameter(kVertexParameterCameraDown, inverse * camera[1]);
	}

	// One register takes one row, so the registers from index to index + rowCount - 1 are
	// overwritten. Callers pass 3 for an affine transform, whose last row is fixed.
	void SetRowParameters(int32 index, const Matrix4D& matrix, int32 rowCount)
	{
		for (int32 row = 0; row < rowCount; row++)
		{
			Vector4D v = matrix.GetRow(row);
			Render::SetVertexProgramParameter(index + row, &v.x);
		}
	}
}

// A linear search that returns null for an unknown code. The result points into a static table and
// is not to be freed.
const VertexSnippet *Kz::FindTransformSnippet(uint32 code)
{
	for (const VertexSnippet& snippet : kTransformSnippet)
	{
		if (snippet.signature == code)
		{
			return (&snippet);
		}
	}

	return (nullptr);
}

// Appends exactly one position code and returns the parameters it needs; the caller has to see
// that they are loaded before drawing.
uint32 ShaderData::AddPositionTransform(const Renderable *renderable, uint32 *codeList, ShaderData *shaderData)
{
	shaderData->SetVertexArray(kArrayPosition, renderable, kAttributePosition);

	PositionTransform transform = SelectPositionTransform(renderable->GetRenderableFlags());
	AppendSnippetCode(codeList, transform.code);
	if (transform.arrayIndex >= 0)
	{
		shaderData->SetVertexArray(transform.arrayIndex, renderable, kAttributeGeneric);
	}

	const VertexBuffer *indexBuffer = renderable->GetIndexBuffer();
	// A buffer without GL storage is left out, since its indices are then read from client memory.
	if ((indexBuffer) && (indexBuffer->Active()))
	{
		shaderData->SetIndexBuffer(indexBuffer);
	}

	return (transform.parameterNeeds);
}

// The world forms ignore the renderable, so that the object forms can reuse them with null.
void Kz::CameraPositionCallback(const Renderable *, const void *)
{
	SetCameraPosition(nullptr);
}

void Kz::ObjectCameraPositionCallback(const Renderable *renderable, const void *)
{
	SetCameraPosition(renderable);
}

void Kz::CameraAxesCallback(const Renderable *, const void *)
{
	SetCameraAxes(nullptr);
}

void Kz::ObjectCameraAxesCallback(const Renderable *renderable, const void *)
{
	SetCameraAxes(renderable);
}

void Kz::CameraPositionAxesCallback(const Renderable *, const void *)
{
	SetCameraPosition(nullptr);
	SetCameraAxes(nullptr);
}

void Kz::ObjectCameraPositionAxesCallback(const Renderable *renderable, const void *)
{
	SetCameraPosition(renderable);
	SetCameraAxes(renderable);
}

void Kz::CameraVectorCallback(const Renderable *, const void *)
{
	Render::SetVertexProgramParameter(kVertexParameterCameraVector, &TheGraphicsMgr->GetCameraPosition().x);
}

// Unlike the position and axes forms, this one reads the renderable without a null test, so the
// world form cannot reuse it by passing null.
void Kz::ObjectCameraVectorCallback(const Renderable *renderable, const void *)
{
	const Vector4D& vector = TheGraphicsMgr->GetCameraPosition();
	const Transformable *transformable = renderable->GetTransformable();
	if (!transformable)
	{
		Render::SetVertexProgramParameter(kVertexParameterCameraVector, &vector.x);
		return;
	}

	// The product keeps w, so a camera position is moved and rotated, while a direction with w = 0
	// is not affected by the object's translation.
	Vector4D objectVector = transformable->GetInverseWorldTransform() * vector;
	Render::SetVertexProgramParameter(kVertexParameterCameraVector, &objectVector.x);
}

void Kz::TexcoordParameterCallback(const Renderable *renderable, const void *)
{
	Render::SetVertexProgramParameter(kVertexParameterTexcoordParameter, &renderable->GetTexcoordParameterTable()->x);
}

void Kz::IdentityTransformCallback(const Renderable *, const void *)
{
	SetRowParameters(kVertexParameterMatrixWorld, K::identity_4D, 3);
}

void Kz::WorldTransformCallback(const Renderable *renderable, const void *)
{
	const Transformable *transformable = renderable->GetTransformable();
	SetRowParameters(kVertexParameterMatrixWorld, (transformable) ? transformable->GetWorldTransform() : static_cast<const Transform4D&>(K::identity_4D), 3);
}

// What the four values mean depends on the text: SOPT takes x, y and z as scales, NEPT takes x as
// a distance, and spst takes x for the width and z for the height.
void Kz::RenderParameterCallback(const Renderable *renderable, const void *)
{
	Render::SetVertexProgramParameter(kVertexParameterRenderParameter, &renderable->GetRenderParameterTable()->x);
}

void Kz::OcclusionQueryCallback(const Renderable *renderable, const void *)
{
	TheGraphicsMgr->BeginOcclusionQuery(renderable->GetOcclusionQuery());
}

namespace
{
	// By index: 1 the set is scaled or offset, 2 it is animated, 4 it is generated from the position. The
	// second set adds 8 when it reads its own array. Texts that read other arrays or parameters carry codes
	// of their own, since programs are cached by their codes.
	const uint32 kTexcoordCode[2][12] =
	{
		{'TEX0', 'TTX0', 'ATX0', 'TAT0', 'GEX0', 'GTX0', 'GAX0', 'GAT0'},
		{'DEX0', 'DTX0', 'DAX0', 'DAT0', 'GEX1', 'GTX1', 'GAX1', 'GAT1', 'TEX1', 'TTX1', 'ATX1', 'TAT1'}
	};

	const uint32 kAnimateTexcoord[2] = {kMaterialAnimateTexcoord0, kMaterialAnimateTexcoord1};

	// The index of the set's snippet and the parameters it needs, from the material's settings.
	int32 GetTexcoordIndex(const MaterialObject *material, int32 set, uint32 *needs)
	{
		// Without a material the index is 0 and no bit is set, which means neither transform nor
		// animation.
		if (!material)
		{
			return (0);
		}

		int32 index = 0;
		const Vector2D& scale = material->GetTexcoordScale(set);
		const Vector2D& offset = material->GetTexcoordOffset(set);
		// Exact comparison fits here: only a scale of exactly 1 and an offset of exactly 0 can be
		// left out without changing the result.
		if ((scale.x != 1.0F) || (scale.y != 1.0F) || (offset.x != 0.0F) || (offset.y != 0.0F))
		{
			// The shift by set relies on the bit for set 1 lying directly above the bit for set 0;
			// the velocity bits below need the same.
			index = 1;
			*needs |= kParameterTexcoordTransform0 << set;
		}

		if (material->GetMaterialFlags() & kAnimateTexcoord[set])
		{
			index += 2;
			*needs |= kParameterTexcoordVelocity0 << set;
		}

		return (index);
	}

	const MaterialObject *GetMaterial(const void *cookie)
	{
		// The cookie has to be a MaterialObject and not null: the cast is unchecked and the
		// callbacks dereference the result.
		return (static_cast<const MaterialObject *>(cookie));
	}

	void SetTexcoordTransform(int32 set, const MaterialObject *material, const Vector2D& factor)
	{
		const Vector2D& scale = material->GetTexcoordScale(set);
		const Vector2D& offset = material->GetTexcoordOffset(set);
		// Scale goes into xy and offset into zw, as the texts read them. The factor folds the
		// position scale into the same register: scale 2, factor 0.25 and offset 0.5 turn a
		// position of 4 into 4 * 0.5 + 0.5 = 2.5.
		Render::SetVertexProgramParameter(kVertexParameterTexcoordTransform0 + set, scale.x * factor.x, scale.y * factor.y, offset.x, offset.y);
	}

	void SetTexcoordVelocity(int32 set, const MaterialObject *material)
	{
		const Vector2D& velocity = material->GetTexcoordVelocity(set);
		Render::SetVertexProgramParameter(kVertexParameterTexcoordVelocity0 + set, velocity.x, velocity.y, 0.0F, 0.0F);
	}

	Vector2D GetTexcoordFactor(const Renderable *renderable)
	{
		const ConstVector4D& t = renderable->GetTexcoordParameterTable()[0];
		return (Vector2D(t.x, t.y));
	}
}

uint32 ShaderData::AddTexcoordTransform(ShaderData *shaderData, const Renderable *renderable, const RenderSegment *segment, uint32 *codeList)
{
	shaderData->SetVertexArray(kArrayTexcoord0, renderable, kAttributeTexcoord0);

	uint32 needs = 0;
	int32 index = GetTexcoordIndex(segment->GetMaterialObject(), 0, &needs);
	if (renderable->GetRenderableFlags() & kRenderableGeneratedTexcoords)
	{
		// The four generated codes follow the four array codes in the same order, so adding 4
		// turns TAT0 at 3 into GAT0 at 7.
		index += 4;
		needs |= kParameterTexcoordParameter;
	}

	AppendSnippetCode(codeList, kTexcoordCode[0][index]);
	return (needs);
}

uint32 ShaderData::AddDualTexcoordTransform(ShaderData *shaderData, const Renderable *renderable, const RenderSegment *segment, uint32 *codeList)
{
	shaderData->SetVertexArray(kArrayTexcoord0, renderable, kAttributeTexcoord0);
	// Without an array of its own, set 1 takes its coordinates from array 0 or from the position,
	// still with the material's settings for set 1.
	bool secondArray = shaderData->SetVertexArray(kArrayTexcoord1, renderable, kAttributeTexcoord1);

	uint32 needs = 0;
	int32 index = GetTexcoordIndex(segment->GetMaterialObject(), 1, &needs);

	// A set with coordinates of its own is never generated from the position.
	if (secondArray)
	{
		// A set that is scaled and animated has index 3, so this gives 11, TAT1; without its own
		// array it stays at 3, DAT0, or becomes 7, GAT1, when generated.
		index += 8;
	}
	else if (renderable->GetRenderableFlags() & kRenderableGeneratedTexcoords)
	{
		index += 4;
		needs |= kParameterTexcoordParameter;
	}

	AppendSnippetCode(codeList, kTexcoordCode[1][index]);
	return (needs);
}

void Kz::TexcoordTransformCallback(const Renderable *, const void *cookie)
{
	SetTexcoordTransform(0, GetMaterial(cookie), Vector2D(1.0F, 1.0F));
}

void Kz::TexcoordVelocityCallback(const Renderable *, const void *cookie)
{
	SetTexcoordVelocity(0, GetMaterial(cookie));
}

void Kz::TexcoordTransformVelocityCallback(const Renderable *, const void *cookie)
{
	SetTexcoordTransform(0, GetMaterial(cookie), Vector2D(1.0F, 1.0F));
	SetTexcoordVelocity(0, GetMaterial(cookie));
}

// Serves the texts that read array 0 as well as those that read array 1, since both take their
// transform from environment 47.
void Kz::Texcoord2TransformCallback(const Renderable *, const void *cookie)
{
	SetTexcoordTransform(1, GetMaterial(cookie), Vector2D(1.0F, 1.0F));
}

void Kz::Texcoord2VelocityCallback(const Renderable *, const void *cookie)
{
	SetTexcoordVelocity(1, GetMaterial(cookie));
}

void Kz::Texcoord2TransformVelocityCallback(const Renderable *, const void *cookie)
{
	SetTexcoordTransform(1, GetMaterial(cookie), Vector2D(1.0F, 1.0F));
	SetTexcoordVelocity(1, GetMaterial(cookie));
}

// GTX0 reads environment 46 but not 45, so the position factor has to be folded into the scale
// here.
void Kz::GeneratedTexcoordTransformCallback(const Renderable *renderable, const void *cookie)
{
	SetTexcoordTransform(0, GetMaterial(cookie), GetTexcoordFactor(renderable));
}

void Kz::GeneratedTexcoordVelocityCallback(const Renderable *renderable, const void *cookie)
{
	SetTexcoordVelocity(0, GetMaterial(cookie));
	// GAX0 multiplies the position by environment 45 itself, as there is no transform register to
	// carry the factor.
	TexcoordParameterCallback(renderable, cookie);
}

// GAT0 does not read environment 45, so the factor in the transform is enough and
// TexcoordParameterCallback is not called.
void Kz::GeneratedTexcoordTransformVelocityCallback(const Renderable *renderable, const void *cookie)
{
	SetTexcoordTransform(0, GetMaterial(cookie), GetTexcoordFactor(renderable));
	SetTexcoordVelocity(0, GetMaterial(cookie));
}

void Kz::GeneratedTexcoord2TransformCallback(const Renderable *renderable, const void *cookie)
{
	SetTexcoordTransform(1, GetMaterial(cookie), GetTexcoordFactor(renderable));
}

void Kz::GeneratedTexcoord2VelocityCallback(const Renderable *renderable, const void *cookie)
{
	SetTexcoordVelocity(1, GetMaterial(cookie));
	// Environment 45 is shared by both sets, so GAX0 and GAX1 use the same factor and loading it
	// twice does no harm.
	TexcoordParameterCallback(renderable, cookie);
}

void Kz::GeneratedTexcoord2TransformVelocityCallback(const Renderable *renderable, const void *cookie)
{
	SetTexcoordTransform(1, GetMaterial(cookie), GetTexcoordFactor(renderable));
	SetTexcoordVelocity(1, GetMaterial(cookie));
}
