<?xml version="1.0" encoding="UTF-8"?>
<!-- The workflow page on screen: turns the engine's page XML into HTML whose script reports
     every click and edit to the page's external object (window.external). The texts handed
     to it are built here, in data attributes, and passed on unchanged by the script:
       engine addresses   data-address (check boxes, radio buttons, notes, groups)
       key lists          data-keys    ("Name=Value" fields joined by "|")
       link lists         data-link    (blank-separated fields, the fourth the web address) -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>

  <xsl:param name="active-user"/>
  <xsl:param name="active-application"/>
  <xsl:param name="template-name"/>
  <xsl:param name="project-name"/>
  <xsl:param name="script-data"/>
  <xsl:param name="template-description"/>
  <xsl:param name="showselected" select="'true'"/>
  <xsl:param name="shownotselected" select="'true'"/>
  <xsl:param name="shownotes" select="'false'"/>
  <xsl:param name="showhelptext" select="'false'"/>

  <xsl:variable name="pid" select="/processsupport/@project-id"/>
  <xsl:variable name="bid" select="/processsupport/@browser-id"/>

  <!-- Replaces every occurrence of what in text. -->
  <xsl:template name="replace">
    <xsl:param name="text"/>
    <xsl:param name="what"/>
    <xsl:param name="with"/>
    <xsl:choose>
      <xsl:when test="contains($text, $what)">
        <xsl:value-of select="concat(substring-before($text, $what), $with)"/>
        <xsl:call-template name="replace">
          <xsl:with-param name="text" select="substring-after($text, $what)"/>
          <xsl:with-param name="what" select="$what"/>
          <xsl:with-param name="with" select="$with"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$text"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- One key-list field; a value holding "|" or a quote is sent as a quoted field. -->
  <xsl:template name="field">
    <xsl:param name="name"/>
    <xsl:param name="value"/>
    <xsl:choose>
      <xsl:when test="contains($value, '|') or contains($value, '&quot;')">
        <xsl:text>"</xsl:text>
        <xsl:call-template name="replace">
          <xsl:with-param name="text" select="concat($name, '=', $value)"/>
          <xsl:with-param name="what" select="'&quot;'"/>
          <xsl:with-param name="with" select="'&quot;&quot;'"/>
        </xsl:call-template>
        <xsl:text>"</xsl:text>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="concat($name, '=', $value)"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The server hands "number - period"; the office writes the number as 556036-0793 and the
       period as 2025-01-01 – 2025-12-31. Anything else is shown as it came. -->
  <xsl:template name="application">
    <xsl:variable name="number" select="substring-before($active-application, ' - ')"/>
    <xsl:variable name="period" select="substring-after($active-application, ' - ')"/>
    <xsl:variable name="digits" select="translate($number, '0123456789', '') = ''"/>
    <xsl:choose>
      <xsl:when test="contains($active-application, ' - ')">
        <span class="number">
          <xsl:choose>
            <xsl:when test="$digits and string-length($number) = 10">
              <xsl:value-of select="concat(substring($number, 1, 6), '-', substring($number, 7))"/>
            </xsl:when>
            <xsl:when test="$digits and string-length($number) = 12">
              <xsl:value-of select="concat(substring($number, 1, 8), '-', substring($number, 9))"/>
            </xsl:when>
            <xsl:otherwise><xsl:value-of select="$number"/></xsl:otherwise>
          </xsl:choose>
        </span>
        <xsl:text> | </xsl:text>
        <span class="period">
          <xsl:choose>
            <xsl:when test="string-length($period) = 21 and substring($period, 11, 1) = '-'">
              <xsl:value-of select="concat(substring($period, 1, 10), ' &#8211; ', substring($period, 12))"/>
            </xsl:when>
            <xsl:otherwise><xsl:value-of select="$period"/></xsl:otherwise>
          </xsl:choose>
        </span>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$active-application"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="/">
    <html>
      <head>
        <meta charset="UTF-8"/>
        <title><xsl:value-of select="$template-name"/></title>
        <style>
          body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 10pt; margin: 12px; color: #222; }
          header { border-bottom: 2px solid #4a6a8a; margin-bottom: 10px; }
          header h1 { font-size: 14pt; margin: 0 0 4px 0; color: #2c4a6a; }
          header .info { color: #555; }
          h2 { font-size: 12pt; background: #4a6a8a; color: #fff; padding: 4px 8px; margin: 14px 0 6px 0; }
          .panel { border: 1px solid #c8d2dc; margin: 0 0 8px 0; padding: 4px 8px; }
          .panel h3 { font-size: 10.5pt; margin: 2px 0 6px 0; color: #2c4a6a; }
          .node { margin: 3px 0; }
          .signed { color: #777; font-size: 8.5pt; margin-left: 8px; }
          .help { color: #666; font-size: 8.5pt; margin-left: 22px; }
          .files { margin-left: 22px; font-size: 9pt; }
          .group > .children { margin-left: 18px; }
          .group.collapsed > .children { display: none; }
          .toggle { cursor: pointer; border: none; background: none; font-weight: bold; color: #2c4a6a; }
          /* Controls take the page's font instead of the browser's serif and monospace defaults. */
          button, input, select, textarea { font-family: inherit; font-size: 9pt; }
          textarea.wf-note { width: 95%; min-height: 3em; font-size: 10pt; }
          a.wf-link, a.wf-show { color: #1a5a9a; cursor: pointer; }
          .help-mark { color: #1a5a9a; cursor: help; font-weight: bold; }
        </style>
        <script><xsl:value-of select="$script-data" disable-output-escaping="yes"/></script>
        <script>
          function ext() { return window.external; }
          function sign() { return typeof loginSign === "undefined" ? "" : loginSign; }

          // The page is not reloaded for its own click: it shows the signature the click leaves,
          // the signer and the day for a set status, none for a cleared one.
          function today() {
            var d = new Date(), two = function (n) { return (n &lt; 10 ? "0" : "") + n; };
            return d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate());
          }
          function showSigned(input, set) {
            var node = input.closest(".node");
            if (!node) return;
            var signed = node.querySelector(":scope > .signed");
            var text = set ? (sign() + " " + today()).trim() : "";
            if (!signed &amp;&amp; text) {
              var labels = node.querySelectorAll(":scope > label");
              if (!labels.length) return;
              signed = document.createElement("span");
              signed.className = "signed";
              labels[labels.length - 1].after(signed);
            }
            if (signed) signed.textContent = text;
          }
          function onCheck(box) {
            ext().OnClickStatusCheckbox(box.dataset.address, box.checked ? "1" : "0", sign());
            showSigned(box, box.checked);
            updatePanel(box.dataset.panel);
          }
          function onRadio(button) {
            ext().OnClickStatusRadioButton(button.dataset.address, button.value, sign());
            showSigned(button, true);
          }
          function onNote(area) { ext().OnChangeNotes(area.dataset.address, area.value); }
          function onCommand(button) { ext().OnClickCommand(button.dataset.keys); }
          function onLink(anchor) { ext().OnClickLink(anchor.dataset.link); return false; }
          function onAddFile(button) { ext().OnAddFile(button.dataset.keys); }
          function onShowFile(anchor) { ext().OnShowFile(anchor.dataset.keys); return false; }
          function onDeleteFile(button) { ext().OnDeleteFile(button.dataset.keys); }
          function onToggle(button) {
            var group = button.parentNode;
            var expanded = group.classList.contains("collapsed");
            group.classList.toggle("collapsed", !expanded);
            button.textContent = expanded ? "\u2212" : "+";
            ext().OnExpandNode(group.dataset.address, expanded);
          }

          // Status panels: one mark sets every row; it shows a state only while all rows share it.
          function rows(panel) {
            return document.querySelectorAll("input.wf-check[data-panel='" + panel + "']");
          }
          function updatePanel(panel) {
            var all = document.getElementById("all_panel_" + panel);
            if (!all) return;
            var list = rows(panel), same = true;
            for (var i = 1; i &lt; list.length; i++) if (list[i].checked !== list[0].checked) same = false;
            window["sameState_panel_" + panel] = same;
            all.indeterminate = !same;
            if (same &amp;&amp; list.length) all.checked = list[0].checked;
          }
          function onCheckAll(all) {
            var panel = all.dataset.panel, list = rows(panel), state = all.checked ? 1 : 0;
            window["oldCheck_panel_" + panel] = state;
            for (var i = 0; i &lt; list.length; i++) {
              if (list[i].checked !== all.checked) {
                list[i].checked = all.checked;
                ext().OnClickStatusCheckbox(list[i].dataset.address, state ? "1" : "0", sign());
                showSigned(list[i], all.checked);
              }
            }
            updatePanel(panel);
          }
          window.addEventListener("load", function () {
            var alls = document.querySelectorAll("input.wf-all");
            for (var i = 0; i &lt; alls.length; i++) updatePanel(alls[i].dataset.panel);
          });
        </script>
      </head>
      <body>
        <header>
          <h1><xsl:value-of select="$template-name"/></h1>
          <xsl:if test="$template-description != ''">
            <div class="description"><xsl:value-of select="$template-description"/></div>
          </xsl:if>
          <div class="info">
            <span class="user"><xsl:value-of select="$active-user"/></span>
            <xsl:text> | </xsl:text>
            <span class="application"><xsl:call-template name="application"/></span>
            <xsl:if test="$project-name != ''">
              <xsl:text> | </xsl:text>
              <span class="project"><xsl:value-of select="$project-name"/></span>
            </xsl:if>
          </div>
        </header>
        <xsl:apply-templates select="processsupport/Controls/headlinepanel"/>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="headlinepanel">
    <h2><xsl:value-of select="@title"/></h2>
    <xsl:apply-templates select="panel"/>
  </xsl:template>

  <xsl:template match="panel">
    <div class="panel" data-panel="{@number}" data-type="{@type}">
      <h3>
        <xsl:if test="@type = 2">
          <input type="checkbox" class="wf-all" id="all_panel_{@number}" data-panel="{@number}"
                 onclick="onCheckAll(this)"/>
          <xsl:text> </xsl:text>
        </xsl:if>
        <xsl:value-of select="@title"/>
      </h3>
      <xsl:apply-templates select="node"/>
    </div>
  </xsl:template>

  <!-- Help texts in full when asked for, otherwise as a tip on a mark. -->
  <xsl:template name="help">
    <xsl:if test="@help">
      <xsl:choose>
        <xsl:when test="$showhelptext = 'true'"><div class="help"><xsl:value-of select="@help"/></div></xsl:when>
        <xsl:otherwise><span class="help-mark" title="{@help}"> ?</span></xsl:otherwise>
      </xsl:choose>
    </xsl:if>
  </xsl:template>

  <xsl:template name="signed">
    <xsl:if test="@signed-by or @date">
      <span class="signed"><xsl:value-of select="normalize-space(concat(@signed-by, ' ', @date))"/></span>
    </xsl:if>
  </xsl:template>

  <xsl:template name="files">
    <xsl:if test="@files = 'true'">
      <div class="files">
        <xsl:variable name="nid" select="@id"/>
        <xsl:for-each select="file">
          <div class="file">
            <a class="wf-show" onclick="return onShowFile(this)">
              <xsl:attribute name="data-keys">
                <xsl:call-template name="field"><xsl:with-param name="name" select="'PId'"/><xsl:with-param name="value" select="$pid"/></xsl:call-template>
                <xsl:text>|</xsl:text>
                <xsl:call-template name="field"><xsl:with-param name="name" select="'FId'"/><xsl:with-param name="value" select="@id"/></xsl:call-template>
              </xsl:attribute>
              <xsl:value-of select="@name"/>
            </a>
            <xsl:if test="@description != ''"> (<xsl:value-of select="@description"/>)</xsl:if>
            <xsl:text> </xsl:text>
            <button class="wf-delete" onclick="onDeleteFile(this)">
              <xsl:attribute name="data-keys">
                <xsl:call-template name="field"><xsl:with-param name="name" select="'PId'"/><xsl:with-param name="value" select="$pid"/></xsl:call-template>
                <xsl:text>|</xsl:text>
                <xsl:call-template name="field"><xsl:with-param name="name" select="'FId'"/><xsl:with-param name="value" select="@id"/></xsl:call-template>
                <xsl:text>|</xsl:text>
                <xsl:call-template name="field"><xsl:with-param name="name" select="'NId'"/><xsl:with-param name="value" select="$nid"/></xsl:call-template>
              </xsl:attribute>
              <xsl:text>Ta bort</xsl:text>
            </button>
          </div>
        </xsl:for-each>
        <button class="wf-add" onclick="onAddFile(this)">
          <xsl:attribute name="data-keys">
            <xsl:call-template name="field"><xsl:with-param name="name" select="'BId'"/><xsl:with-param name="value" select="$bid"/></xsl:call-template>
            <xsl:text>|</xsl:text>
            <xsl:call-template name="field"><xsl:with-param name="name" select="'PId'"/><xsl:with-param name="value" select="$pid"/></xsl:call-template>
            <xsl:text>|</xsl:text>
            <xsl:call-template name="field"><xsl:with-param name="name" select="'NId'"/><xsl:with-param name="value" select="@id"/></xsl:call-template>
          </xsl:attribute>
          <xsl:text>Bifoga fil</xsl:text>
        </button>
      </div>
    </xsl:if>
  </xsl:template>

  <xsl:template match="node[@kind = 'checkbox']">
    <div class="node checkbox">
      <label>
        <input type="checkbox" class="wf-check" data-address="{@address}" data-panel="{ancestor::panel[1]/@number}"
               onclick="onCheck(this)">
          <xsl:if test="@selected = 'true'"><xsl:attribute name="checked">checked</xsl:attribute></xsl:if>
        </input>
        <xsl:text> </xsl:text>
        <xsl:value-of select="@text"/>
      </label>
      <xsl:call-template name="signed"/>
      <xsl:call-template name="help"/>
      <xsl:call-template name="files"/>
    </div>
  </xsl:template>

  <xsl:template match="node[@kind = 'radiogroup']">
    <div class="node radiogroup">
      <span class="text"><xsl:value-of select="@text"/></span>
      <xsl:variable name="node" select="."/>
      <xsl:for-each select="option">
        <label>
          <input type="radio" class="wf-radio" name="{$node/@id}" value="{@value}" data-address="{$node/@address}"
                 onclick="onRadio(this)">
            <xsl:if test="@selected = 'true'"><xsl:attribute name="checked">checked</xsl:attribute></xsl:if>
          </input>
          <xsl:value-of select="@text"/>
        </label>
      </xsl:for-each>
      <xsl:call-template name="signed"/>
      <xsl:call-template name="help"/>
      <xsl:call-template name="files"/>
    </div>
  </xsl:template>

  <xsl:template match="node[@kind = 'note']">
    <div class="node note">
      <div class="text"><xsl:value-of select="@text"/></div>
      <textarea class="wf-note" data-address="{@address}" onchange="onNote(this)"><xsl:value-of select="note"/></textarea>
      <xsl:call-template name="help"/>
      <xsl:call-template name="files"/>
    </div>
  </xsl:template>

  <xsl:template match="node[@kind = 'command']">
    <div class="node command">
      <button class="wf-command" onclick="onCommand(this)">
        <xsl:attribute name="data-keys">
          <xsl:call-template name="field"><xsl:with-param name="name" select="'BId'"/><xsl:with-param name="value" select="$bid"/></xsl:call-template>
          <xsl:text>|</xsl:text>
          <xsl:call-template name="field"><xsl:with-param name="name" select="'PId'"/><xsl:with-param name="value" select="$pid"/></xsl:call-template>
          <xsl:text>|</xsl:text>
          <xsl:call-template name="field"><xsl:with-param name="name" select="'NId'"/><xsl:with-param name="value" select="@id"/></xsl:call-template>
          <xsl:text>|</xsl:text>
          <xsl:call-template name="field"><xsl:with-param name="name" select="'Prog'"/><xsl:with-param name="value" select="@program"/></xsl:call-template>
          <xsl:text>|</xsl:text>
          <xsl:call-template name="field"><xsl:with-param name="name" select="'Cmd'"/><xsl:with-param name="value" select="@command"/></xsl:call-template>
          <xsl:text>|</xsl:text>
          <xsl:call-template name="field"><xsl:with-param name="name" select="'Param'"/><xsl:with-param name="value" select="@param"/></xsl:call-template>
        </xsl:attribute>
        <xsl:value-of select="@text"/>
      </button>
      <xsl:call-template name="help"/>
      <xsl:call-template name="files"/>
    </div>
  </xsl:template>

  <xsl:template match="node[@kind = 'link']">
    <div class="node link">
      <!-- Fields: project id, "LINK", node id, the web address quoted (blanks and commas both separate). -->
      <a class="wf-link" onclick="return onLink(this)">
        <xsl:attribute name="data-link">
          <xsl:value-of select="concat($pid, ' LINK ', @id, ' &quot;')"/>
          <xsl:call-template name="replace">
            <xsl:with-param name="text" select="@url"/>
            <xsl:with-param name="what" select="'&quot;'"/>
            <xsl:with-param name="with" select="'&quot;&quot;'"/>
          </xsl:call-template>
          <xsl:text>"</xsl:text>
        </xsl:attribute>
        <xsl:value-of select="@text"/>
      </a>
      <xsl:call-template name="help"/>
    </div>
  </xsl:template>

  <xsl:template match="node[@kind = 'group']">
    <div class="node group" data-address="{@address}">
      <xsl:if test="@expanded != 'true'"><xsl:attribute name="class">node group collapsed</xsl:attribute></xsl:if>
      <button class="toggle" onclick="onToggle(this)">
        <xsl:choose>
          <xsl:when test="@expanded = 'true'">&#8722;</xsl:when>
          <xsl:otherwise>+</xsl:otherwise>
        </xsl:choose>
      </button>
      <span class="text"><xsl:value-of select="@text"/></span>
      <xsl:call-template name="help"/>
      <div class="children"><xsl:apply-templates select="node"/></div>
    </div>
  </xsl:template>
</xsl:stylesheet>
