#pragma once

#include "interface/Element.h"
#include "interface/SettingInterface.h"

namespace Kz
{
	class ScrollBarElement;

	enum : Type
	{
		kElementConfiguration	= 'CNFG'
	};

	constexpr Type kPartConfiguration = 'CFGN';

	// Bits of a configuration element's flags; the whole word also goes to GetCategorySetting.
	enum : uint32
	{
		kConfigurationValueNames	= 1 << 0		// a column for the names of bound script values
	};

	// A grid that edits the settings of one or more configurables: a row 18 pixels high for each setting,
	// with a title column, a value column and, with kConfigurationValueNames, a column of value names, and a
	// scroll bar beside it. Settings of one identifier from several configurables share a row, which shows
	// the mixed state where they disagree; a commit hands every row with a definite value back.
	class ConfigurationElement : public RenderableElement
	{
		private:

			uint32				configurationFlags;
			float				titleWidth;
			float				valueWidth;
			int32				rowCount;

			Point3D				*gridPosition;
			ColorRGBA			*gridColor;
			int32				gridVertexCount;

			Element				*rowGroup;
			ScrollBarElement	*scrollBar;
			List<Setting>		settingList;

			static void ScrollBarProc(Element *element, void *cookie);

			float GetGridWidth(void) const;
			void AddSetting(Setting *setting);
			void FinishBuild(void);
			void LayoutRows(void);

		public:

			ConfigurationElement(float title, float value, int32 rows, uint32 flags = 0);
			~ConfigurationElement() override;

			uint32 GetConfigurationFlags(void) const
			{
				return (configurationFlags);
			}

			float GetTitleWidth(void) const
			{
				return (titleWidth);
			}

			float GetValueWidth(void) const
			{
				return (valueWidth);
			}

			int32 GetRowCount(void) const
			{
				return (rowCount);
			}

			ScrollBarElement *GetScrollBar(void) const
			{
				return (scrollBar);
			}

			Element *GetRowGroup(void) const
			{
				return (rowGroup);
			}

			const List<Setting> *GetSettingList(void) const
			{
				return (&settingList);
			}

			// Each adds the configurable's settings; one with the identifier of a setting already shown is
			// merged into its row. Call it for every edited object before a commit.
			void BuildConfiguration(const Configurable *configurable);
			void BuildCategoryConfiguration(const Configurable *configurable, Type category);

			// Hands every setting whose row holds a definite value to the configurable.
			void CommitConfiguration(Configurable *configurable) const;
			void CommitCategoryConfiguration(Configurable *configurable, Type category) const;

			// Deletes every row and setting.
			void ReleaseConfiguration(void);

			Setting *FindSetting(Type identifier) const;

			// Given to the interfaces of the settings shown now; rows built later do not have it.
			void SetTriggerProc(SettingTriggerProc *proc, void *cookie);
			using Element::SetTriggerProc;

			bool CalculatePickBox(Box2D *box) const override;
			void Show(void) override;
			Type TestPickPoint(const Point3D& position) const override;
			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			void Build(void) override;
	};
}
