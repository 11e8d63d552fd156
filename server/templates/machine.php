<?php defined('INVENTORY_PAGE') || exit; // A machine: its latest inventory as readable sections, its history, the raw JSON. ?>
<p>
  Đơn vị: <a href="<?= e(dashboard_url(['view' => 'unit', 'unit' => $latest['unit_name']])) ?>"><?= e($latest['unit_name']) ?></a>
  · Phòng ban: <?= e($latest['department']) ?> · Người dùng: <?= e($latest['machine_user']) ?>
  · Lần gửi cuối: <?= e(local_time($latest['received_at'])) ?>
</p>
<p><a class="button" href="<?= e(dashboard_url(['view' => 'raw', 'id' => $latest['id']])) ?>">Tải JSON gốc (lượt gửi <?= e($latest['id']) ?>)</a></p>
<?php foreach ($sections as $section): ?>
<section class="inventory">
  <h2><?= e($section['title']) ?></h2>
<?php if ($section['rows'] === []): ?>
  <p class="muted">Không có dữ liệu.</p>
<?php elseif ($section['columns'] === null): ?>
  <table class="fields">
<?php foreach ($section['rows'] as [$label, $value]): ?>
    <tr><th><?= e($label) ?></th><td><?= e($value) ?></td></tr>
<?php endforeach; ?>
  </table>
<?php else: ?>
  <table>
    <thead><tr><?php foreach ($section['columns'] as $label): ?><th><?= e($label) ?></th><?php endforeach; ?></tr></thead>
    <tbody>
<?php foreach ($section['rows'] as $row): ?>
      <tr><?php foreach ($row as $value): ?><td><?= e($value) ?></td><?php endforeach; ?></tr>
<?php endforeach; ?>
    </tbody>
  </table>
<?php endif; ?>
</section>
<?php endforeach; ?>
<section>
  <h2>Lịch sử gửi</h2>
  <table>
    <thead><tr><th class="num">Lượt gửi</th><th>Thời điểm nhận</th><th>Đơn vị</th><th>Phòng ban</th><th>Người dùng</th><th>Tên máy</th><th>Phiên bản máy khách</th><th>JSON</th></tr></thead>
    <tbody>
<?php foreach ($history as $h): ?>
      <tr>
        <td class="num"><?= e($h['id']) ?></td>
        <td><?= e(local_time($h['received_at'])) ?></td>
        <td><?= e($h['unit_name']) ?></td>
        <td><?= e($h['department']) ?></td>
        <td><?= e($h['machine_user']) ?></td>
        <td><?= e($h['computer_name']) ?></td>
        <td><?= e($h['client_version']) ?></td>
        <td><a href="<?= e(dashboard_url(['view' => 'raw', 'id' => $h['id']])) ?>">tải</a></td>
      </tr>
<?php endforeach; ?>
    </tbody>
  </table>
</section>
